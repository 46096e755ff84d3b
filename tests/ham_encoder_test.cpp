// The HAM encoder: what it writes shows in the plug-in exactly as DecodeHam
// says, images HAM can show exactly come back exactly, and on photographs it
// beats the plain encoder.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "container/yafa_anim.h"
#include "encode/ham_encoder.h"
#include "encode/ham_row_coder.h"
#include "encode/median_cut.h"
#include "support/ham_baselines.h"
#include "support/plugin_fixture.h"
#include "testdata/photos.h"

namespace yafa::test {
namespace {

using encode::HamFrame;
using encode::HamKind;
using encode::RgbImage;

struct Kind {
    HamKind kind;
    uint16_t depth;
    int paletteSize;
    const char* name;
};
constexpr Kind kKinds[] = {{HamKind::Ham6, 6, 16, "HAM6"}, {HamKind::Ham8, 8, 64, "HAM8"}};

// One planar HAM frame with the palette in DRGB, read back through the plug-in.
RgbImage ShownByPlugin(const HamFrame& frame, int width, int height, const std::vector<uint32_t>& palette,
                       uint16_t depth) {
    writer::YafaBuilder b;
    b.info = {uint16_t(width), uint16_t(height), depth, 1, 1, 0, YAFA_FLAG_HAM};
    b.palette = palette;
    b.frames = {writer::PlanarFromChunky(frame.values, width, height, depth)};
    PluginFixture fx;
    YafaAnim* anim = fx.Open(b.Build());
    if (anim == nullptr) return {};
    RgbImage out{width, height, {}};
    for (uint32_t px : fx.LoadRgb(anim, 0)) out.rgb.insert(out.rgb.end(), {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px)});
    return out;
}

RgbImage Noise(int width, int height, uint32_t seed) {
    std::mt19937 rng(seed);
    RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    for (auto& c : image.rgb) c = uint8_t(rng());
    return image;
}

// Small images of every kind the encoder meets: photographs, noise, a ramp.
std::vector<std::pair<std::string, RgbImage>> SmallImages() {
    std::vector<std::pair<std::string, RgbImage>> images;
    const auto names = testdata::PhotoNames();
    for (size_t i = 0; i < names.size() && i < 3; ++i)
        if (auto photo = testdata::LoadPhoto(names[i], 37, 23)) images.push_back({names[i], *photo});
    images.push_back({"noise", Noise(29, 7, 5)});
    RgbImage ramp{50, 3, {}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 50; ++x) ramp.rgb.insert(ramp.rgb.end(), {uint8_t(x * 5), uint8_t(255 - x * 5), uint8_t(y * 100)});
    images.push_back({"ramp", ramp});
    return images;
}

TEST(HamEncoder, ThePluginShowsWhatDecodeHamSays) {
    for (const auto& [name, image] : SmallImages()) {
        for (const Kind& k : kKinds) {
            for (int effort : {1, 5, 9}) {
                SCOPED_TRACE(name + " " + k.name + " effort " + std::to_string(effort));
                const auto palette = encode::ChooseHamPalette({&image, 1}, k.kind, effort);
                ASSERT_EQ(palette.size(), size_t(k.paletteSize));
                const HamFrame frame = encode::EncodeHamFrame(image, palette, k.kind, effort);
                ASSERT_EQ(frame.values.size(), size_t(image.width) * size_t(image.height));
                for (uint8_t v : frame.values) ASSERT_LT(v, 1u << k.depth);
                const RgbImage decoded = encode::DecodeHam(frame, image.width, image.height, palette, k.kind);
                EXPECT_EQ(ShownByPlugin(frame, image.width, image.height, palette, k.depth).rgb, decoded.rgb);
            }
        }
    }
}

// Any image the decoder makes from some values is one the encoder can match
// exactly: the search must never lose the exact path, also at effort 1.
TEST(HamEncoder, ImagesTheDecoderMadeComeBackExactly) {
    std::mt19937 rng(11);
    for (const Kind& k : kKinds) {
        for (auto [width, height] : {std::pair{1, 1}, {1, 9}, {13, 1}, {64, 5}}) {
            std::vector<uint32_t> palette(size_t(k.paletteSize));
            for (auto& c : palette) c = rng() & 0xFFFFFF;
            HamFrame made;
            for (int i = 0; i < width * height; ++i) made.values.push_back(uint8_t(rng() & ((1u << k.depth) - 1)));
            const RgbImage image = encode::DecodeHam(made, width, height, palette, k.kind);
            for (int effort : {1, 9}) {
                const HamFrame frame = encode::EncodeHamFrame(image, palette, k.kind, effort);
                EXPECT_TRUE(std::isinf(encode::Psnr(image, encode::DecodeHam(frame, width, height, palette, k.kind))))
                    << k.name << " " << width << "x" << height << " effort " << effort;
            }
        }
    }
}

// The quick coder the palette search uses chooses what the full search does
// with a beam of one, on photographs, noise and palettes with repeated colours.
TEST(HamRowCoder, EncodeGreedyIsTheSearchWithABeamOfOne) {
    std::mt19937 rng(3);
    for (const Kind& k : kKinds) {
        for (const auto& [name, image] : SmallImages()) {
            for (int trial = 0; trial < 4; ++trial) {
                std::vector<uint32_t> palette(size_t(k.paletteSize));
                for (auto& c : palette) c = rng() & (trial == 3 ? 0x808080 : 0xFFFFFF);
                if (trial == 2) palette = encode::ChooseHamPalette({&image, 1}, k.kind, 1);
                const encode::HamRowCoder coder(palette, k.kind, 1, 3);
                encode::HamRowCoder reference(palette, k.kind, 1, 3);
                std::vector<uint8_t> quick(size_t(image.width)), full(size_t(image.width));
                for (int y = 0; y < image.height; ++y) {
                    SCOPED_TRACE(name + " " + k.name + " palette " + std::to_string(trial) + " row " + std::to_string(y));
                    const uint8_t* row = &image.rgb[size_t(y) * size_t(image.width) * 3];
                    const uint64_t error = reference.Encode(row, image.width, full.data());
                    EXPECT_EQ(coder.EncodeGreedy(row, image.width, quick.data()), error);
                    EXPECT_EQ(quick, full);
                    EXPECT_EQ(coder.EncodeGreedy(row, image.width, nullptr), error);
                }
            }
        }
    }
}

// Images of no more colours than the palette holds: solid colours, one-pixel
// rows and columns, and exactly a palette's worth of colours.
TEST(HamEncoder, FewColoursComeOutExact) {
    struct Case {
        std::string name;
        RgbImage image;
    };
    std::vector<Case> cases;
    for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0x11C803u, 0x808080u})
        for (auto [w, h] : {std::pair{1, 1}, {1, 6}, {6, 1}, {40, 3}}) {
            RgbImage solid{w, h, {}};
            for (int i = 0; i < w * h; ++i) solid.rgb.insert(solid.rgb.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
            cases.push_back({"solid " + std::to_string(colour) + " " + std::to_string(w) + "x" + std::to_string(h), solid});
        }
    for (const Kind& k : kKinds) {
        std::mt19937 rng(7);
        std::vector<uint32_t> colours(size_t(k.paletteSize));
        for (auto& c : colours) c = rng() & 0xFFFFFF;
        RgbImage mixed{31, 11, {}};
        for (int i = 0; i < 31 * 11; ++i) {
            const uint32_t c = colours[size_t(i) % colours.size()];
            mixed.rgb.insert(mixed.rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
        for (const Kind& other : kKinds) {
            if (other.paletteSize < k.paletteSize) continue;
            for (int effort : {1, 5}) {
                const auto palette = encode::ChooseHamPalette({&mixed, 1}, other.kind, effort);
                const HamFrame frame = encode::EncodeHamFrame(mixed, palette, other.kind, effort);
                EXPECT_TRUE(std::isinf(encode::Psnr(mixed, encode::DecodeHam(frame, 31, 11, palette, other.kind))))
                    << k.paletteSize << " colours in " << other.name;
            }
        }
    }
    for (const Case& c : cases) {
        for (const Kind& k : kKinds) {
            const auto palette = encode::ChooseHamPalette({&c.image, 1}, k.kind, 5);
            const HamFrame frame = encode::EncodeHamFrame(c.image, palette, k.kind, 5);
            EXPECT_TRUE(std::isinf(encode::Psnr(c.image, encode::DecodeHam(frame, c.image.width, c.image.height, palette, k.kind))))
                << c.name << " " << k.name;
        }
    }
}

TEST(HamEncoder, NoPixelsGiveAFullPaletteAndNoValues) {
    const RgbImage empty;
    for (const Kind& k : kKinds) {
        EXPECT_EQ(encode::ChooseHamPalette({}, k.kind, 5).size(), size_t(k.paletteSize));
        EXPECT_EQ(encode::ChooseHamPalette({&empty, 1}, k.kind, 5).size(), size_t(k.paletteSize));
        EXPECT_TRUE(encode::EncodeHamFrame(empty, std::vector<uint32_t>(size_t(k.paletteSize)), k.kind, 5).values.empty());
    }
}

// A palette fitted to several frames serves each of them; a frame that is
// not among them is still encoded against it.
TEST(HamEncoder, OnePaletteServesEveryFrame) {
    const auto names = testdata::PhotoNames();
    if (names.empty()) GTEST_SKIP() << "no photographs in " << testdata::PhotoDir();
    std::vector<RgbImage> frames;
    for (int n = 0; n < 3; ++n)
        if (auto f = testdata::LoadPhotoPan(names[0], 64, 40, n, 40)) frames.push_back(*f);
    ASSERT_EQ(frames.size(), 3u);
    for (const Kind& k : kKinds) {
        const auto shared = encode::ChooseHamPalette(frames, k.kind, 5);
        for (const RgbImage& f : frames) {
            const auto own = encode::ChooseHamPalette({&f, 1}, k.kind, 5);
            const double withShared = encode::Psnr(f, encode::DecodeHam(encode::EncodeHamFrame(f, shared, k.kind, 5), 64, 40, shared, k.kind));
            const double withOwn = encode::Psnr(f, encode::DecodeHam(encode::EncodeHamFrame(f, own, k.kind, 5), 64, 40, own, k.kind));
            EXPECT_GT(withShared, withOwn - 1.5) << k.name;
        }
    }
}

// The default effort on whole photographs against the greedy encoder and
// 256 colours. The floors lie some tenths of a dB below what the encoder
// reaches on each photograph; 256 colours beat HAM8 on some photographs (those
// with fine texture everywhere), so that column says where HAM8 must win.
TEST(HamEncoder, BeatsTheGreedyEncoderOnPhotographs) {
    struct Case {
        const char* photo;
        double ham6Gain, ham8Gain;
        bool ham8BeatsQuantised;
    };
    const Case cases[] = {{"Dune", 1.3, 1.6, false},
                          {"LadyBird", 1.5, 1.9, true},
                          {"Storm", 1.6, 0.7, true},
                          {"TwoWings", 1.6, 3.2, true}};
    for (const Case& c : cases) {
        const auto image = testdata::LoadPhoto(c.photo, 320, 256);
        if (!image) {
            GTEST_SKIP() << "no photograph " << c.photo << " in " << testdata::PhotoDir();
        }
        for (const Kind& k : kKinds) {
            const GreedyHam greedy = EncodeGreedyHam(*image, k.kind);
            const double floor = encode::Psnr(*image, encode::DecodeHam(greedy.frame, 320, 256, greedy.palette, k.kind));
            const auto palette = encode::ChooseHamPalette({&*image, 1}, k.kind, 5);
            const HamFrame frame = encode::EncodeHamFrame(*image, palette, k.kind, 5);
            const double psnr = encode::Psnr(*image, encode::DecodeHam(frame, 320, 256, palette, k.kind));
            EXPECT_GE(psnr, floor + (k.kind == HamKind::Ham6 ? c.ham6Gain : c.ham8Gain)) << c.photo << " " << k.name;
            if (k.kind == HamKind::Ham8 && c.ham8BeatsQuantised) {
                EXPECT_GT(psnr, encode::Psnr(*image, Quantise256(*image))) << c.photo;
            }
        }
    }
}

// The same input gives the same output with every compiler and machine
// (integer errors, a total order wherever the search sorts). CI builds with
// g++ and clang; both must give these checksums.
TEST(HamEncoder, OutputIsTheSameEverywhere) {
    const auto image = testdata::LoadPhoto("Aqua", 40, 30);
    if (!image) GTEST_SKIP() << "no photograph Aqua in " << testdata::PhotoDir();
    auto checksum = [](const std::vector<uint32_t>& palette, const HamFrame& frame) {
        uint64_t h = 14695981039346656037ull;  // FNV-1a
        auto add = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
        for (uint32_t c : palette)
            for (int s : {16, 8, 0}) add(uint8_t(c >> s));
        for (uint8_t v : frame.values) add(v);
        return h;
    };
    // HAM6, HAM8, then both dithered.
    const uint64_t expected[] = {16596613327150780814ull, 9166828940303879410ull, 14129420357775991964ull, 2411761002094619362ull};
    for (size_t i = 0; i < 4; ++i) {
        const Kind& k = kKinds[i % 2];
        const auto palette = encode::ChooseHamPalette({&*image, 1}, k.kind, 5);
        EXPECT_EQ(checksum(palette, encode::EncodeHamFrame(*image, palette, k.kind, 5, i >= 2)), expected[i])
            << k.name << (i >= 2 ? " dithered" : "");
    }
}

// The smoothest window of a photograph: the least sum of squared second
// differences along rows, among windows that are not flat.
struct Window {
    int x, y;
};
Window SmoothestWindow(const RgbImage& image, int w, int h) {
    Window best{0, 0};
    uint64_t least = UINT64_MAX;
    for (int y = 0; y + h <= image.height; y += h / 2) {
        for (int x = 0; x + w <= image.width; x += w / 2) {
            uint64_t rough = 0;
            int lowest = 255, highest = 0;
            for (int yy = y; yy < y + h; ++yy) {
                for (int xx = x + 1; xx + 1 < x + w; ++xx) {
                    for (int c = 0; c < 3; ++c) {
                        const int d = int(image.rgb[(size_t(yy) * size_t(image.width) + size_t(xx - 1)) * 3 + size_t(c)]) -
                                      2 * int(image.rgb[(size_t(yy) * size_t(image.width) + size_t(xx)) * 3 + size_t(c)]) +
                                      int(image.rgb[(size_t(yy) * size_t(image.width) + size_t(xx + 1)) * 3 + size_t(c)]);
                        rough += uint64_t(d * d);
                    }
                    const int g = int(image.rgb[(size_t(yy) * size_t(image.width) + size_t(xx)) * 3 + 1]);
                    lowest = std::min(lowest, g), highest = std::max(highest, g);
                }
            }
            if (highest - lowest >= 12 && rough < least) least = rough, best = {x, y};
        }
    }
    return best;
}

struct Banding {
    size_t colours;  // distinct colours shown in the window
    int longestRun;  // the longest run of one colour along a row of it
};
Banding BandingIn(const RgbImage& shown, Window at, int w, int h) {
    std::vector<uint32_t> seen;
    int longest = 0;
    for (int y = at.y; y < at.y + h; ++y) {
        int run = 0;
        for (int x = at.x; x < at.x + w; ++x) {
            seen.push_back(shown.Pixel(x, y));
            run = x > at.x && shown.Pixel(x, y) == shown.Pixel(x - 1, y) ? run + 1 : 1;
            longest = std::max(longest, run);
        }
    }
    std::sort(seen.begin(), seen.end());
    return {size_t(std::unique(seen.begin(), seen.end()) - seen.begin()), longest};
}

// Dithering is for gradients: in the smoothest part of each photograph it
// shows more colours in shorter runs than the plain encoding, at a cost in
// PSNR over the whole picture that stays within a bound.
TEST(HamEncoder, DitheringBreaksUpBandsInGradients) {
    for (const char* name : {"Aqua", "Storm"}) {
        const auto image = testdata::LoadPhoto(name, 160, 128);
        if (!image) GTEST_SKIP() << "no photograph " << name << " in " << testdata::PhotoDir();
        const Window at = SmoothestWindow(*image, 48, 24);
        for (const Kind& k : kKinds) {
            const auto palette = encode::ChooseHamPalette({&*image, 1}, k.kind, 3);
            const RgbImage plain = encode::DecodeHam(encode::EncodeHamFrame(*image, palette, k.kind, 3), 160, 128, palette, k.kind);
            const RgbImage dithered =
                encode::DecodeHam(encode::EncodeHamFrame(*image, palette, k.kind, 3, true), 160, 128, palette, k.kind);
            const Banding p = BandingIn(plain, at, 48, 24), d = BandingIn(dithered, at, 48, 24);
            SCOPED_TRACE(std::string(name) + " " + k.name);
            EXPECT_GT(d.colours, p.colours + p.colours / 8);
            EXPECT_LE(d.longestRun, p.longestRun);
            // It costs 1.2 to 2.5 dB on these photographs.
            EXPECT_LT(encode::Psnr(*image, plain) - encode::Psnr(*image, dithered), 2.8);
        }
    }
}

TEST(MedianCut, KeepsFewColoursAndIgnoresOrder) {
    std::vector<encode::WeightedColour> colours = {{0x102030, 5}, {0xFF0000, 1}, {0x102030, 2}, {0x00FF00, 9}};
    auto exact = encode::MedianCut(colours, 3);
    std::sort(exact.begin(), exact.end());
    EXPECT_EQ(exact, (std::vector<uint32_t>{0x00FF00, 0x102030, 0xFF0000}));
    std::mt19937 rng(2);
    std::vector<encode::WeightedColour> many;
    for (int i = 0; i < 500; ++i) many.push_back({uint32_t(rng() & 0xFFFFFF), 1 + rng() % 50});
    const auto forward = encode::MedianCut(many, 16);
    std::shuffle(many.begin(), many.end(), rng);
    EXPECT_EQ(encode::MedianCut(many, 16), forward);
    EXPECT_EQ(forward.size(), 16u);
}

}  // namespace
}  // namespace yafa::test

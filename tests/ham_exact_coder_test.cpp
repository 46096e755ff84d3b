// The exact HAM row search: it finds what trying every value sequence finds,
// what a plain search over every held-colour state finds, never loses to the
// beam, and the values it returns give the error it reports.
#include <gtest/gtest.h>

#include <array>
#include <unordered_map>
#include <random>
#include <string>

#include "encode/ham_encoder.h"
#include "encode/ham_exact_coder.h"
#include "encode/ham_row_coder.h"
#include "testdata/photos.h"

namespace yafa::test {
namespace {

using encode::HamKind;

struct Kind {
    HamKind kind;
    int shift;
    const char* name;
};
constexpr Kind kKinds[] = {{HamKind::Ham6, 4, "HAM6"}, {HamKind::Ham8, 6, "HAM8"}};

// The held colour after value v, as the decoder makes it.
uint32_t Apply(uint32_t held, uint32_t v, int shift, const std::vector<uint32_t>& palette) {
    const uint32_t level = (v & ((1u << shift) - 1)) << (8 - shift);
    switch (v >> shift) {
        case 0: return palette[v];
        case 1: return (held & 0xFFFF00u) | level;
        case 2: return (held & 0x00FFFFu) | level << 16;
        default: return (held & 0xFF00FFu) | level << 8;
    }
}

uint32_t Target(const std::vector<uint8_t>& rgb, size_t x) {
    return uint32_t(rgb[3 * x]) << 16 | uint32_t(rgb[3 * x + 1]) << 8 | rgb[3 * x + 2];
}

// The error of the values, replayed as the decoder shows them.
uint64_t RowError(const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& values, int shift,
                  const std::vector<uint32_t>& palette) {
    uint32_t held = 0;
    uint64_t error = 0;
    for (size_t x = 0; x < values.size(); ++x) {
        held = Apply(held, values[x], shift, palette);
        error += encode::HamError(held, Target(rgb, x));
    }
    return error;
}

// Every value sequence, cut short where it already costs as much as the best.
void BruteForce(const std::vector<uint8_t>& rgb, size_t x, uint32_t held, uint64_t cost, int shift,
                const std::vector<uint32_t>& palette, uint64_t& best) {
    if (cost >= best) return;
    if (x == rgb.size() / 3) {
        best = cost;
        return;
    }
    for (uint32_t v = 0; v < 4u << shift; ++v) {
        const uint32_t next = Apply(held, v, shift, palette);
        BruteForce(rgb, x + 1, next, cost + encode::HamError(next, Target(rgb, x)), shift, palette, best);
    }
}

// The plain search: every held colour reached so far with its least cost, one
// pixel after the other. Colours are states enough, since what a value does
// depends on the held colour alone.
uint64_t EveryColour(const std::vector<uint8_t>& rgb, int shift, const std::vector<uint32_t>& palette) {
    std::unordered_map<uint32_t, uint64_t> reached = {{0, 0}};
    for (size_t x = 0; x < rgb.size() / 3; ++x) {
        std::unordered_map<uint32_t, uint64_t> next;
        next.reserve(reached.size() * 4);
        for (const auto& [held, cost] : reached) {
            for (uint32_t v = 0; v < 4u << shift; ++v) {
                const uint32_t colour = Apply(held, v, shift, palette);
                const uint64_t c = cost + encode::HamError(colour, Target(rgb, x));
                auto [it, fresh] = next.emplace(colour, c);
                if (!fresh && c < it->second) it->second = c;
            }
        }
        reached.swap(next);
    }
    uint64_t best = UINT64_MAX;
    for (const auto& [held, cost] : reached) best = std::min(best, cost);
    return best;
}

std::vector<uint32_t> RandomPalette(const Kind& k, std::mt19937& rng, bool coarse) {
    std::vector<uint32_t> palette(size_t(1) << k.shift);
    // Coarse palettes repeat colours and put components on the levels.
    for (auto& c : palette) c = rng() & (coarse ? 0xF0F0F0u : 0xFFFFFFu);
    return palette;
}

std::vector<uint8_t> RandomRow(size_t width, std::mt19937& rng, const std::vector<uint32_t>& palette) {
    std::vector<uint8_t> rgb;
    for (size_t x = 0; x < width; ++x) {
        // Noise, or a palette colour with one component changed: the mix that makes paths cross.
        uint32_t c = rng() & 0xFFFFFF;
        if (rng() % 2) c = (palette[rng() % palette.size()] & ~(0xFFu << (8 * (rng() % 3)))) | (c & 0x3F3F3F);
        rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    return rgb;
}

// Checks what the coder reports against its own values and returns the error.
uint64_t ExactError(const Kind& k, const std::vector<uint32_t>& palette, const std::vector<uint8_t>& rgb) {
    encode::HamExactCoder coder(palette, k.kind);
    const int width = int(rgb.size() / 3);
    std::vector<uint8_t> values(rgb.size() / 3);
    const uint64_t error = coder.Encode(rgb.data(), width, values.data());
    EXPECT_EQ(RowError(rgb, values, k.shift, palette), error);
    for (uint8_t v : values) EXPECT_LT(v, 4u << k.shift);
    EXPECT_EQ(coder.Encode(rgb.data(), width, nullptr), error);
    return error;
}

TEST(HamExactCoder, FindsWhatTryingEverySequenceFinds) {
    std::mt19937 rng(41);
    for (const Kind& k : kKinds) {
        const size_t longest = k.kind == HamKind::Ham6 ? 4 : 3;
        for (int trial = 0; trial < 24; ++trial) {
            const auto palette = RandomPalette(k, rng, trial % 3 == 0);
            const size_t width = 1 + size_t(trial) % longest;
            const auto rgb = RandomRow(width, rng, palette);
            uint64_t best = UINT64_MAX;
            BruteForce(rgb, 0, 0, 0, k.shift, palette, best);
            EXPECT_EQ(ExactError(k, palette, rgb), best) << k.name << " trial " << trial << " width " << width;
        }
    }
}

TEST(HamExactCoder, FindsWhatTheSearchOverEveryColourFinds) {
    std::mt19937 rng(5);
    const Kind& k = kKinds[0];  // HAM8's colours are too many for the plain search
    for (int trial = 0; trial < 4; ++trial) {
        const auto palette = RandomPalette(k, rng, trial % 2 == 1);
        const auto rgb = RandomRow(7, rng, palette);
        EXPECT_EQ(ExactError(k, palette, rgb), EveryColour(rgb, k.shift, palette)) << "trial " << trial;
    }
}

// Photograph rows, noise and palettes with repeated colours, against the
// greedy coder and the widest beam, with and without the next pixel's level;
// rows longer than a segment of the search are worked out again on the way
// back and must come out the same.
TEST(HamExactCoder, NeverLosesToTheBeam) {
    std::mt19937 rng(9);
    std::vector<std::pair<std::string, encode::RgbImage>> images;
    for (const std::string& name : testdata::PhotoNames())
        if (images.size() < 2)
            if (auto photo = testdata::LoadPhoto(name, 1200, 2)) images.push_back({name, *photo});
    encode::RgbImage noise{300, 1, {}};
    for (int i = 0; i < 300 * 3; ++i) noise.rgb.push_back(uint8_t(rng()));
    images.push_back({"noise", noise});
    for (const Kind& k : kKinds) {
        for (const auto& [name, image] : images) {
            const auto palette = RandomPalette(k, rng, name == "noise");
            // HAM8's segments are some 50 pixels, HAM6's some 900.
            const size_t width = k.kind == HamKind::Ham6 ? size_t(image.width) : std::min<size_t>(size_t(image.width), 240);
            for (int y = 0; y < image.height; ++y) {
                const uint8_t* start = &image.rgb[size_t(y) * size_t(image.width) * 3];
                const std::vector<uint8_t> row(start, start + width * 3);
                const uint64_t exact = ExactError(k, palette, row);
                for (int beam : {1, 24}) {
                    for (bool ahead : {false, true}) {
                        encode::HamRowCoder coder(palette, k.kind, beam, 3, ahead);
                        std::vector<uint8_t> values(width);
                        EXPECT_LE(exact, coder.Encode(row.data(), int(width), values.data()))
                            << k.name << " " << name << " row " << y << " beam " << beam << (ahead ? " ahead" : "");
                    }
                }
            }
        }
    }
}

// The plain step and the vector ones (where this processor has them) make
// the same choices, on photograph rows, noise and a start from black.
TEST(HamExactCoder, EveryInstructionPathChoosesAlike) {
    std::mt19937 rng(17);
    std::vector<std::vector<uint8_t>> rows;
    const auto names = testdata::PhotoNames();
    if (!names.empty())
        if (auto photo = testdata::LoadPhoto(names[0], 200, 2))
            for (int y = 0; y < 2; ++y) rows.emplace_back(&photo->rgb[size_t(y) * 600], &photo->rgb[size_t(y + 1) * 600]);
    rows.emplace_back(std::vector<uint8_t>(90, 0));
    std::vector<uint8_t> noise(3 * 150);
    for (auto& c : noise) c = uint8_t(rng());
    rows.push_back(noise);
    for (const Kind& k : kKinds) {
        const auto palette = RandomPalette(k, rng, false);
        for (size_t r = 0; r < rows.size(); ++r) {
            const int width = int(rows[r].size() / 3);
            std::vector<uint8_t> plain(rows[r].size() / 3), other(rows[r].size() / 3);
            encode::HamExactCoder reference(palette, k.kind, encode::HamExactPath::Plain);
            const uint64_t error = reference.Encode(rows[r].data(), width, plain.data());
            for (auto path : {encode::HamExactPath::Avx2, encode::HamExactPath::Avx512, encode::HamExactPath::Best}) {
                encode::HamExactCoder coder(palette, k.kind, path);
                EXPECT_EQ(coder.Encode(rows[r].data(), width, other.data()), error) << k.name << " row " << r;
                EXPECT_EQ(other, plain) << k.name << " row " << r;
            }
        }
    }
}

// The exact search codes HAM6 from the default effort on and HAM8 at the
// two highest; below that the beam may fall short of it, never beat it.
TEST(HamExactCoder, CodesTheEffortsThatPromiseIt) {
    const auto names = testdata::PhotoNames();
    if (names.empty()) GTEST_SKIP() << "no photographs in " << testdata::PhotoDir();
    const auto image = testdata::LoadPhoto(names[0], 96, 6);
    ASSERT_TRUE(image);
    for (const Kind& k : kKinds) {
        const auto palette = encode::ChooseHamPalette({&*image, 1}, k.kind, 1);
        encode::HamExactCoder exact(palette, k.kind);
        uint64_t optimum = 0;
        for (int y = 0; y < image->height; ++y) optimum += exact.Encode(&image->rgb[size_t(y) * 96 * 3], 96, nullptr);
        for (int effort = 1; effort <= 9; ++effort) {
            const encode::HamFrame frame = encode::EncodeHamFrame(*image, palette, k.kind, effort);
            const std::vector<uint8_t>& values = frame.values;
            uint64_t error = 0;
            for (int y = 0; y < image->height; ++y) {
                const std::vector<uint8_t> row(&image->rgb[size_t(y) * 96 * 3], &image->rgb[size_t(y + 1) * 96 * 3]);
                error += RowError(row, std::vector<uint8_t>(&values[size_t(y) * 96], &values[size_t(y + 1) * 96]), k.shift, palette);
            }
            const bool promised = effort >= (k.kind == HamKind::Ham6 ? 5 : 8);
            if (promised) {
                EXPECT_EQ(error, optimum) << k.name << " effort " << effort;
            } else {
                EXPECT_GE(error, optimum) << k.name << " effort " << effort;
            }
        }
    }
}

}  // namespace
}  // namespace yafa::test

// `yafa create` on a YAFA file, as users repack one: every kind of frame,
// with every packing, keeps its values, palettes and delays (read back
// through the loaded plug-in, and the values the reading side takes before
// the output); a repack of the repack is the same file; both keep to the
// layout, as the tests' own strict reading and `yafa check` see it.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "container/yafa_anim.h"
#include "decode/decode_frame.h"
#include "encode/colour_encoder.h"
#include "support/hosted_plugin.h"
#include "support/layout_reader.h"
#include "support/plugin_fixture.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/yafa_tool.h"
#include "writer/animation_layout.h"
#include "writer/frame_timing.h"

namespace yafa::test {
namespace {

using encode::ColourKind;
using writer::FrameLayout;

struct Kind {
    std::string name;
    ColourKind colours;
    int depth;
    FrameLayout layout;
    int delta;  // 0, or the unit of the fixture's deltas
    bool framePalettes = false;
    int width = 64;
    friend void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }
};

std::vector<Kind> Kinds() {
    std::vector<Kind> kinds;
    for (int depth = 1; depth <= 8; ++depth) {
        kinds.push_back({"planar_" + std::to_string(depth), ColourKind::Palette, depth, FrameLayout::Planar, 0});
    }
    kinds.push_back({"planar_3_width_20", ColourKind::Palette, 3, FrameLayout::Planar, 0, false, 20});
    kinds.push_back({"ham6", ColourKind::Ham6, 6, FrameLayout::Planar, 0});
    kinds.push_back({"ham8", ColourKind::Ham8, 8, FrameLayout::Planar, 0});
    kinds.push_back({"ham6_deltas", ColourKind::Ham6, 6, FrameLayout::Planar, 1});
    kinds.push_back({"ham8_chunky", ColourKind::Ham8, 8, FrameLayout::Chunky, 0});
    kinds.push_back({"chunky_8", ColourKind::Palette, 8, FrameLayout::Chunky, 0});
    kinds.push_back({"chunky_15", ColourKind::Rgb15, 15, FrameLayout::Chunky, 0});
    kinds.push_back({"chunky_24", ColourKind::Rgb24, 24, FrameLayout::Chunky, 0});
    for (int unit : {1, 2, 4}) {
        kinds.push_back({"planar_deltas_" + std::to_string(unit), ColourKind::Palette, 4, FrameLayout::Planar, unit});
    }
    kinds.push_back({"chunky_deltas_1", ColourKind::Palette, 8, FrameLayout::Chunky, 1});
    kinds.push_back({"frame_palettes", ColourKind::Palette, 5, FrameLayout::Planar, 0, true});
    kinds.push_back({"frame_palettes_chunky_deltas", ColourKind::Palette, 6, FrameLayout::Chunky, 1, true});
    kinds.push_back({"ham6_frame_palettes", ColourKind::Ham6, 6, FrameLayout::Planar, 0, true});
    return kinds;
}

constexpr int kHeight = 12;
constexpr int kFrames = 5;

// Frames of a square that moves over a still pattern, in values of the
// kind's range (HAM codes and 16-bit values whole, bit 15 included).
writer::Bytes FixtureFile(const Kind& k) {
    encode::EncodedAnimation a;
    a.width = k.width;
    a.height = kHeight;
    a.kind = k.colours;
    a.depth = k.depth;
    a.framePalettes = k.framePalettes;
    std::mt19937 rng(uint32_t(k.depth * 131 + k.delta * 7 + k.width));
    const size_t valueBytes = k.depth == 15 ? 2 : k.depth == 24 ? 3 : 1;
    const uint32_t range = k.depth > 8 ? 256 : 1u << k.depth;
    const size_t colours = k.colours == ColourKind::Ham6 ? 16 : k.colours == ColourKind::Ham8 ? 64 : range;
    if (k.depth <= 8) {
        for (size_t i = 0; i < colours; ++i) a.palette.push_back(rng() & 0xFFFFFF);
    }
    std::vector<uint8_t> still(size_t(k.width) * kHeight * valueBytes);
    for (auto& v : still) v = uint8_t(rng() % range);
    for (int n = 0; n < kFrames; ++n) {
        encode::EncodedFrame& f = a.frames.emplace_back();
        f.values = still;
        for (int y = 2; y < 7; ++y) {
            for (int x = 3 + 4 * n; x < 9 + 4 * n && x < k.width; ++x) {
                for (size_t b = 0; b < valueBytes; ++b) f.values[(size_t(y) * size_t(k.width) + size_t(x)) * valueBytes + b] = uint8_t((n * 37 + y) % range);
            }
        }
        if (k.framePalettes) {
            for (size_t i = 0; i < colours; ++i) f.palette.push_back(rng() & 0xFFFFFF);
        }
    }
    if (k.framePalettes) a.palette.clear();
    writer::LayoutRequest request;
    request.layout = k.layout;
    request.delta = k.delta;
    request.packing = FramePacker::Stored;
    request.threads = 1;
    std::string error;
    const auto layout = writer::LayOut(a, writer::ChooseTiming({100, 100, 60, 200, 40}), request, error);
    EXPECT_TRUE(layout) << k.name << ": " << error;
    return layout ? layout->builder.Build() : writer::Bytes{};
}

writer::Bytes AsFileBytes(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// A file's frames as a host meets them through the loaded plug-in, and the
// values the reading side takes them from.
struct Decoded {
    std::vector<std::vector<uint32_t>> pixels;
    std::vector<std::vector<uint8_t>> indices;  // palette kinds only
    std::vector<std::array<uint32_t, 256>> palettes;
    std::vector<int32_t> delays;
    std::vector<std::vector<uint8_t>> values;
    int32_t depth = 0;
};

Decoded Decode(const std::string& path, bool withIndices) {
    Decoded d;
    HostedPlugin hosted;
    EXPECT_TRUE(hosted.Start()) << hosted.plugin.error();
    const host::PluginApi& api = hosted.api();
    for (bool indices : {false, true}) {
        if (indices && !withIndices) break;
        OpenAnimControl control{};
        control.requestFlags = indices ? REQUEST_PALETTE_INDICES : 0;
        YafaAnim* anim = api.OpenAnim(path.c_str(), &control);
        EXPECT_NE(anim, nullptr) << path;
        if (anim == nullptr) return d;
        d.depth = control.depth;
        const size_t pixels = size_t(control.width) * size_t(control.height);
        for (int32_t n = 0; n < control.frameCount; ++n) {
            LoadFrameControl lf{};
            lf.requestFlags = control.requestFlags;
            void* frame = api.LoadFrame(anim, n, &lf);
            EXPECT_NE(frame, nullptr) << path << " frame " << n;
            if (frame == nullptr) break;
            if (indices) {
                const auto* p = static_cast<const uint8_t*>(frame);
                d.indices.emplace_back(p, p + pixels);
                std::array<uint32_t, 256>& palette = d.palettes.emplace_back();
                std::copy_n(lf.palette, 256, palette.begin());
            } else {
                const auto* p = static_cast<const uint32_t*>(frame);
                d.pixels.emplace_back(p, p + pixels);
                d.delays.push_back(api.GetFrameDelay(anim, n));
            }
            api.FreeFrame(frame);
        }
        api.CloseAnim(anim);
    }
    PluginFixture fx;
    YafaAnim* anim = fx.Open(AsFileBytes(path));
    EXPECT_NE(anim, nullptr) << path;
    if (anim == nullptr) return d;
    for (int32_t n = 0; n < anim->frameCount; ++n) {
        std::span<const uint8_t> values;
        EXPECT_TRUE(DecodeFrameValues(*anim, n, true, values)) << path << " frame " << n;
        const size_t bytes = size_t(anim->width) * size_t(anim->height) *
                             size_t(IsChunkyMode(*anim) ? ChunkyBytesPerPixel(anim->depth) : 1);
        d.values.emplace_back(values.begin(), values.begin() + std::ptrdiff_t(std::min(bytes, values.size())));
    }
    return d;
}

class Repack : public ::testing::TestWithParam<Kind> {};

TEST_P(Repack, EveryPackingKeepsEveryFrameAndARepackOfItIsTheSameFile) {
    const Kind& k = GetParam();
    TempDir dir;
    const std::string source = dir.Write("source.yafa", FixtureFile(k));
    const bool palette = k.colours == ColourKind::Palette;
    const Decoded want = Decode(source, palette);
    ASSERT_EQ(want.values.size(), size_t(kFrames));
    for (const char* pack : {"stored", "s404", "fast", "nuke", "rake", "smallest"}) {
        SCOPED_TRACE(std::string(pack));
        const std::string once = (dir.path() / "once.yafa").string(), twice = (dir.path() / "twice.yafa").string();
        const CommandResult r = Yafa({"create", source, "-o", once, "--pack", pack});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(", frames unchanged"), std::string::npos) << r.out;
        const Decoded got = Decode(once, palette);
        EXPECT_EQ(got.pixels, want.pixels);
        EXPECT_EQ(got.indices, want.indices);
        EXPECT_EQ(got.palettes, want.palettes);
        EXPECT_EQ(got.delays, want.delays);
        EXPECT_EQ(got.values, want.values);
        EXPECT_EQ(got.depth, want.depth);
        const writer::Bytes bytes = AsFileBytes(once);
        EXPECT_EQ(LayoutDepartures(bytes), std::vector<std::string>{});
        const CommandResult check = Yafa({"check", once});
        EXPECT_EQ(check.status, 0) << check.out << check.err;

        const CommandResult again = Yafa({"create", once, "-o", twice, "--pack", pack});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(AsFileBytes(twice) == bytes) << "the repack of the repack differs";
    }
}

// A chunky 4-bit file whose values reach past 15, as the palette
// expansion allows: 4 bitplanes cannot hold them.
writer::Bytes WideChunkyFile() {
    writer::YafaBuilder b;
    b.info = {16, 4, 4, 1, 2, 4, 0};
    for (uint32_t i = 0; i < 256; ++i) b.palette.push_back(i * 0x010307 & 0xFFFFFF);
    for (int n = 0; n < 2; ++n) {
        writer::Bytes frame(16 * 4);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 5 + size_t(n) * 40);
        b.frames.push_back(frame);
    }
    return b.Build();
}

// Options that ask for a change, and frames the writer cannot lay out
// unchanged in what is asked: the closing line claims nothing then, and the
// pixels shown stay the same where the colours are not reduced.
TEST(RepackOptions, FramesAreKeptOnlyWhereNothingAsksOtherwise) {
    TempDir dir;
    const std::string planar = dir.Write("planar.yafa", FixtureFile({"planar_5", ColourKind::Palette, 5, FrameLayout::Planar, 0}));
    const std::string wide = dir.Write("wide.yafa", WideChunkyFile());
    const struct {
        const char* what;
        std::string source;
        std::vector<std::string> options;
        bool unchanged;
        const char* note;  // on standard error, or empty
        bool samePixels;
    } cases[] = {
        {"chunky asked of bitplanes", planar, {"--mode", "chunky"}, true, "", true},
        {"no deltas asked", planar, {"--delta", "none"}, true, "", true},
        {"fewer colours asked", planar, {"--colors", "4"}, false, "", false},
        {"bitplanes asked of wide chunky values", wide, {"--mode", "planar"}, false,
         "encoded again: values that 4 bitplanes cannot hold", true},
        {"wide chunky values as they are", wide, {}, true, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = (dir.path() / "out.yafa").string();
        std::vector<std::string> args = {"create", c.source, "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CommandResult r = Yafa(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find(", frames unchanged") != std::string::npos, c.unchanged) << r.out;
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        EXPECT_EQ(Decode(out, false).pixels == Decode(c.source, false).pixels, c.samePixels);
    }
}

// A chunky 8-bit file of frames each with a value of its own, stored as they are.
writer::Bytes ManyFrames(int width, int height, int frames) {
    writer::YafaBuilder b;
    b.info = {uint16_t(width), uint16_t(height), 8, 1, uint16_t(frames), YAFA_MODE_CHUNKY, 0};
    for (uint32_t i = 0; i < 256; ++i) b.palette.push_back(i * 0x010307 & 0xFFFFFF);
    for (int n = 0; n < frames; ++n) b.frames.emplace_back(size_t(width) * size_t(height), uint8_t(n * 7));
    return b.Build();
}

// A repack holds each frame's values and palette beside the pixels it
// shows: many frames of a few pixels, or a few large ones, are refused
// from the file's header before they are read, or stay within the limit.
TEST(RepackMemory, ManyOrLargeFramesAreRefusedAtOnceOrStayWithinTheLimit) {
    TempDir dir;
    const struct {
        std::string what;
        int width, height, frames;
        long limitMiB;
        bool made;
    } cases[] = {
        {"65535 frames of 16 x 1 under 32M", 16, 1, 65535, 32, false},
        {"65535 frames of 16 x 1 within 128M", 16, 1, 65535, 128, true},
        {"64 frames of 512 x 512 under 128M", 512, 512, 64, 128, false},
        {"64 frames of 512 x 512 within 512M", 512, 512, 64, 512, true},
        {"a file of 64 MiB under 32M", 1024, 1024, 64, 32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // What is made is measured only without sanitizers, which take most of a minute over it.
        if (c.made && kSanitized) continue;
        const std::string in = dir.Write("many.yafa", ManyFrames(c.width, c.height, c.frames));
        const CommandResult r = YafaMeasured({"create", in, "-o", (dir.path() / "out.yafa").string(), "--pack",
                                              "stored", "-j", "2", "--limit-memory", std::to_string(c.limitMiB) + "M"});
        if (c.made) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find(", frames unchanged"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.status, kExitRefused) << r.err;
            EXPECT_NE(r.err.find("--limit-memory"), std::string::npos) << r.err;
        }
        if (!kSanitized) {
            EXPECT_GT(r.maxRssKb, 0) << "GNU time is missing";
            EXPECT_LT(r.maxRssKb, c.limitMiB * 1024);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Repack, ::testing::ValuesIn(Kinds()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace yafa::test

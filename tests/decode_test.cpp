/*
 * Checks how a frame is found in the file and how its bytes become palette colours. The
 * LocateFrame tests fill a bare YafaAnim by hand; the others build a file in memory with
 * YafaBuilder, open it through PluginFixture and compare what LoadRgb returns. Short or missing
 * pixel data must read as zero, while a packed frame of unknown size must fail. Two tests change
 * fields of the opened YafaAnim before a load to reach such states.
 */
#include <gtest/gtest.h>

#include <random>

#include "container/yafa_anim.h"
#include "decode/decode_frame.h"
#include "encode/delta_encoder.h"
#include "support/plugin_fixture.h"

namespace yafa::test {
namespace {

TEST(LocateFrame, FromTheFrameTableOrTheStoredSize) {
    YafaAnim anim{};
    uint32_t ends[] = {100, 150, 400, 390};
    anim.frameCount = 4;
    anim.frameEnds = ends;
    const struct {
        int32_t frame;
        uint64_t start, size;
    } withTable[] = {{0, 0, 100}, {1, 100, 50}, {2, 150, 250}, {3, 400, 0}};
    // A frame starts at the end of the one before it. Frame 3 ends at 390, before its start at
    // 400, and must get size 0 and not a wrapped unsigned difference.
    for (const auto& c : withTable) {
        uint64_t start = 0, size = 0;
        ASSERT_TRUE(LocateFrame(anim, c.frame, start, size));
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(size, c.size);
    }
    anim.frameEnds = nullptr;
    anim.storedFrameSize = 80;
    uint64_t start = 0, size = 0;
    ASSERT_TRUE(LocateFrame(anim, 3, start, size));
    EXPECT_EQ(start, 240u);
    EXPECT_EQ(size, 80u);
    EXPECT_FALSE(LocateFrame(anim, 4, start, size));
    EXPECT_FALSE(LocateFrame(anim, -1, start, size));
}

TEST(LocateFrame, FramesWithoutAFixedSizeNeedTheTable) {
    // Without a table a frame is found as frame number times stored size, which needs equal sizes.
    // Here only modes 0 and 4 without the delta flag qualify.
    for (auto [mode, flags, located] : {std::tuple{0, 0, true}, {4, 0, true}, {1, 0, false}, {2, 0, false},
                                        {3, 0, false}, {0, YAFA_FLAG_DELTA, false}, {4, YAFA_FLAG_DELTA, false}}) {
        YafaAnim anim{};
        anim.frameCount = 2;
        anim.frameMode = mode;
        anim.flags = flags;
        anim.storedFrameSize = 20;
        uint64_t start = 0, size = 0;
        EXPECT_EQ(LocateFrame(anim, 1, start, size), located) << mode << " " << flags;
    }
}

// 4 x 1 chunky pixels, palette index = byte value.
writer::YafaBuilder Chunky4x1(uint16_t mode, std::vector<Bytes> frames, bool prof = true) {
    writer::YafaBuilder b;
    b.info = {4, 1, 8, 1, uint16_t(frames.size()), mode, 0};
    b.frames = std::move(frames);
    b.writeProf = prof;
    for (uint32_t i = 0; i < 256; ++i) b.palette.push_back(i * 0x010101);
    return b;
}

TEST(DecodeFrame, StoredFramesKeepTheirFirstBytes) {
    PluginFixture fx;
    YafaAnim* anim = fx.Open(Chunky4x1(4, {{0, 0, 0, 0x40}, {1, 2, 3, 4}}, false).Build());
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(fx.LoadRgb(anim, 0), (std::vector<uint32_t>{0, 0, 0, 0x404040}));
    EXPECT_EQ(fx.LoadRgb(anim, 1), (std::vector<uint32_t>{0x010101, 0x020202, 0x030303, 0x040404}));
}

TEST(DecodeFrame, ShortFramesReadAsZeroAndStayInside) {
    // Frame sizes of 0 to 3 bytes, and a frame table that shrinks.
    PluginFixture fx;
    YafaAnim* anim = fx.Open(Chunky4x1(3, {{}, {9}, {7, 8, 9}, {1, 2, 3, 4}}).Build());
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(fx.LoadRgb(anim, 0), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(fx.LoadRgb(anim, 1), (std::vector<uint32_t>{0x090909, 0, 0, 0}));
    EXPECT_EQ(fx.LoadRgb(anim, 2), (std::vector<uint32_t>{0x070707, 0x080808, 0x090909, 0}));
    // The ends were 0, 1, 4 and 8. With the last set to 1, frame 3 ends before its start at 4, so
    // it has no bytes and each pixel takes colour 0.
    anim->frameEnds[3] = 1;
    EXPECT_EQ(fx.LoadRgb(anim, 3), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST(DecodeFrame, TruncatedFileGivesZerosForTheMissingBytes) {
    writer::YafaBuilder b = Chunky4x1(4, {{5, 6, 7, 8}}, false);
    Bytes file = b.Build();
    // The single frame has four bytes and needs no pad, so this removes its last two pixels, 7 and
    // 8.
    file.resize(file.size() - 2);
    PluginFixture fx;
    YafaAnim* anim = fx.Open(file);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(fx.LoadRgb(anim, 0), (std::vector<uint32_t>{0x050505, 0x060606, 0, 0}));
}

TEST(DecodeFrame, AlternativeModesDecodeAlike) {
    std::mt19937 rng(7);
    Bytes pixels(40 * 6);
    for (auto& v : pixels) v = uint8_t(rng() % 16);
    const Bytes planar = writer::PlanarFromChunky(pixels, 40, 6, 4);
    std::vector<std::vector<uint32_t>> results;
    for (uint16_t mode : {0, 1, 2, 3, 4}) {
        writer::YafaBuilder b;
        b.info = {40, 6, 4, 1, 1, mode, 0};
        // Modes 0 to 2 take bit planes, 3 and 4 a byte per pixel. Both forms come from the same
        // pixels, so one expected image serves all five.
        b.frames = {mode <= 2 ? planar : pixels};
        for (uint32_t i = 0; i < 16; ++i) b.palette.push_back(0x111111 * i);
        PluginFixture fx;
        YafaAnim* anim = fx.Open(b.Build());
        ASSERT_NE(anim, nullptr);
        results.push_back(fx.LoadRgb(anim, 0));
    }
    const std::vector<uint32_t> expected = Expand(pixels, [] {
        std::vector<uint32_t> p;
        for (uint32_t i = 0; i < 16; ++i) p.push_back(0x111111 * i);
        return p;
    }());
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST(DecodeFrame, PackedFramesNeedTheirSizes) {
    // An S404 frame needs the frame table for its size.
    Bytes s404 = {'S', '4', '0', '4', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0};
    PluginFixture fx;
    YafaAnim* anim = fx.Open(Chunky4x1(4, {s404}, false).Build());
    ASSERT_NE(anim, nullptr);
    // The stored size now covers all 20 bytes, so the failure cannot be blamed on a short read. An
    // empty result is a failed load, and it must leave nextFrame at 0.
    anim->storedFrameSize = int32_t(s404.size());
    EXPECT_TRUE(fx.LoadRgb(anim, 0).empty());
    EXPECT_EQ(anim->nextFrame, 0);
}

TEST(DecodeFrame, FramePaletteTravelsWithEveryFrame) {
    // Depth 5: 32 entries replaced from each frame's block; jumping to a frame
    // still reads the blocks of the frames before it.
    writer::YafaBuilder b;
    b.info = {16, 1, 5, 1, 3, 0, uint16_t(YAFA_FLAG_FRAME_PALETTE | YAFA_FLAG_DELTA)};
    b.palette.assign(256, 0xABCDEF);
    Bytes pixels(16);
    for (int i = 0; i < 16; ++i) pixels[size_t(i)] = uint8_t(i * 2);
    const Bytes planes = writer::PlanarFromChunky(pixels, 16, 1, 5);
    for (uint32_t n = 0; n < 3; ++n) {
        std::vector<uint32_t> colors;
        for (uint32_t i = 0; i < 32; ++i) colors.push_back((n + 1) * 0x10000 + i);
        // Frames 0 and 1 are full images, as the flags lack YAFA_FLAG_ONE_FULL. Frame 2 is a delta
        // between equal planes and changes no pixel, so its new colours come from its palette
        // block alone.
        Bytes frame = n < 2 ? planes : encode::EncodeDelta(planes, planes, 16, 1, 5, 1).value();
        const Bytes block = writer::PaletteBlock(colors, 32);
        ASSERT_EQ(block.size(), 392u);
        frame.insert(frame.end(), block.begin(), block.end());
        b.frames.push_back(frame);
    }
    PluginFixture fx;
    YafaAnim* anim = fx.Open(b.Build());
    ASSERT_NE(anim, nullptr);
    const std::vector<uint32_t> frame2 = fx.LoadRgb(anim, 2);
    ASSERT_EQ(frame2.size(), 16u);
    // Pixel i has index 2 * i, so pixel 5 shows entry 10 of the third block, 0x03000A.
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(frame2[i], 3 * 0x10000 + 2 * i);
    EXPECT_EQ(anim->palette[31], 3u * 0x10000 + 31);
    EXPECT_EQ(anim->palette[32], 0xABCDEFu);
}

}  // namespace
}  // namespace yafa::test

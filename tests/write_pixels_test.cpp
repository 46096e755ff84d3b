/*
 * Checks the pixels that come out for several frame formats by sending small handmade frames
 * through the whole plugin. Decode builds a one-frame file in memory, opens it through the fixture
 * and loads frame 0, so a test exercises the file reader as well as the colour rule. Expected
 * colours are written out by hand, except for random HAM values, which are compared with
 * ReferenceHam.
 */
#include <gtest/gtest.h>

#include <random>

#include "container/yafa_anim.h"
#include "support/plugin_fixture.h"
#include "support/reference.h"

namespace yafa::test {
namespace {

// One stored chunky frame of the given bytes, width pixels by rows.
std::vector<uint32_t> Decode(int width, int rows, uint16_t depth, uint16_t flags, const Bytes& frame,
                             std::vector<uint32_t> palette = {}, uint16_t mode = 4) {
    writer::YafaBuilder b;
    b.info = {uint16_t(width), uint16_t(rows), depth, 1, 1, mode, flags};
    b.frames = {frame};
    b.palette = std::move(palette);
    PluginFixture fx;
    YafaAnim* anim = fx.Open(b.Build());
    // A file that does not open gives an empty vector, so the caller's comparison fails instead of
    // loading from a null animation.
    if (anim == nullptr) return {};
    return fx.LoadRgb(anim, 0);
}

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

TEST(WritePixels, Ham6) {
    std::vector<uint32_t> palette(16);
    palette[3] = 0x123456;
    // Each row starts from black; 64 and more hold the colour.
    const Bytes frame = {0x2F, 0x1F, 0x3F, 0x03, 0x15, 0x40, 0xFF, 0x2F, 0x40, 0x1F, 0x2F, 0x3F, 0x00, 0x00, 0x00, 0x00};
    // The two bits above the low four choose the action: 0x2F sets red to 15 << 4 = 240, 0x1F
    // blue, 0x3F green, and 0x03 takes palette entry 3. 0x15 then changes only blue, to 0x50.
    const auto px = Decode(8, 2, 6, YAFA_FLAG_HAM, frame, palette);
    const std::vector<uint32_t> expected = {Rgb(240, 0, 0), Rgb(240, 0, 240), Rgb(240, 240, 240), 0x123456,
                                            0x123450,       0x123450,        0x123450,           Rgb(240, 0x34, 0x50),
                                            0,              Rgb(0, 0, 240),  Rgb(240, 0, 240),   Rgb(240, 240, 240),
                                            0,              0,               0,                  0};
    EXPECT_EQ(px, expected);
}

TEST(WritePixels, Ham8) {
    std::vector<uint32_t> palette(64);
    palette[5] = 0xA0B0C0;
    // With eight bits the low six are the value, shifted left by two: 0x7F gives blue 63 * 4 =
    // 252, and 0xC1 gives green 1 * 4 = 4.
    const auto px = Decode(4, 1, 8, YAFA_FLAG_HAM, {0x7F, 0x05, 0xBF, 0xC1}, palette);
    EXPECT_EQ(px, (std::vector<uint32_t>{Rgb(0, 0, 252), 0xA0B0C0, Rgb(252, 0xB0, 0xC0), Rgb(252, 4, 0xC0)}));
}

TEST(WritePixels, HamMatchesTheReferenceOnRandomValues) {
    std::mt19937 rng(3);
    std::vector<uint32_t> palette(256);
    for (auto& c : palette) c = rng() & 0xFFFFFF;
    for (auto [depth, shift] : {std::pair{6, 4}, {8, 6}}) {
        Bytes values(37 * 5);
        for (auto& v : values) v = uint8_t(rng());
        // Six planes cannot carry the upper two bits, so the reference must not see them either.
        if (depth == 6) {
            for (auto& v : values) v &= 0x3F;
        }
        // Planar, so the values pass through the plane conversion first.
        const Bytes planes = writer::PlanarFromChunky(values, 37, 5, depth);
        EXPECT_EQ(Decode(37, 5, uint16_t(depth), YAFA_FLAG_HAM, planes, palette, 0),
                  ReferenceHam(values, 37, 5, palette.data(), shift))
            << depth;
    }
}

TEST(WritePixels, FifteenBitColour) {
    // Bytes are high first, five bits per channel, each shifted left by three. 0x0021 is green 1
    // and blue 1, hence 8 and 8; the top bit changes nothing, as 0xFFFF shows.
    const struct {
        uint8_t hi, lo;
        uint32_t rgb;
    } cases[] = {{0x7F, 0xFF, Rgb(248, 248, 248)}, {0xFF, 0xFF, Rgb(248, 248, 248)}, {0x7C, 0x00, Rgb(248, 0, 0)},
                 {0x03, 0xE0, Rgb(0, 248, 0)},     {0x00, 0x1F, Rgb(0, 0, 248)},     {0x00, 0x21, Rgb(0, 8, 8)}};
    Bytes frame;
    std::vector<uint32_t> expected;
    for (const auto& c : cases) {
        frame.push_back(c.hi);
        frame.push_back(c.lo);
        expected.push_back(c.rgb);
    }
    EXPECT_EQ(Decode(int(std::size(cases)), 1, 15, 0, frame), expected);
}

TEST(WritePixels, TwentyFourBitColour) {
    EXPECT_EQ(Decode(2, 1, 24, 0, {0x12, 0x34, 0x56, 0xFE, 0x01, 0x80}), (std::vector<uint32_t>{0x123456, 0xFE0180}));
}

// Depth 4 means 16 colours, yet a chunky byte of 200 still looks up entry 200.
TEST(WritePixels, PaletteIndexNotLimitedToTheColourCount) {
    std::vector<uint32_t> palette(256);
    palette[200] = 0x00C8C8;
    EXPECT_EQ(Decode(1, 1, 4, 0, {200}, palette), (std::vector<uint32_t>{0x00C8C8}));
}

TEST(WritePixels, NoRuleLeavesTheBufferCleared) {
    // HAM at depth 7, 12-bit colour, and true colour from bitplanes.
    EXPECT_EQ(Decode(4, 1, 7, YAFA_FLAG_HAM, {1, 2, 3, 4}, std::vector<uint32_t>(256, 0xFFFFFF)),
              std::vector<uint32_t>(4, 0));
    EXPECT_EQ(Decode(2, 1, 12, 0, {0xFF, 0xFF, 0xFF, 0xFF}), std::vector<uint32_t>(2, 0));
    // Mode 0 is planar: 16 pixels in 24 planes take 2 * 24 = 48 bytes.
    EXPECT_EQ(Decode(16, 1, 24, 0, Bytes(48, 0xFF), {}, 0), std::vector<uint32_t>(16, 0));
}

TEST(WritePixels, FramePaletteAtTrueColourReadsNothing) {
    // One pixel needs three bytes; the 20 after it must not affect the colour.
    Bytes frame(23, 0xEE);
    frame[0] = 0x10;
    frame[1] = 0x20;
    frame[2] = 0x30;
    EXPECT_EQ(Decode(1, 1, 24, YAFA_FLAG_FRAME_PALETTE, frame), (std::vector<uint32_t>{0x102030}));
}

TEST(WritePixels, IndexCopyGivesTheChunkyBytes) {
    writer::YafaBuilder b;
    b.info = {3, 2, 8, 1, 1, 4, 0};
    b.frames = {{9, 8, 7, 6, 5, 4}};
    PluginFixture fx;
    YafaAnim* anim = fx.Open(b.Build(), REQUEST_PALETTE_INDICES);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(fx.LoadIndices(anim, 0), (std::vector<uint8_t>{9, 8, 7, 6, 5, 4}));
}

}  // namespace
}  // namespace yafa::test

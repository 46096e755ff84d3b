/*
 * Opens small animations built in memory and checks what LoadFrame and GetFrameDelay give back,
 * along with the state they leave in the handle. Delta animations carry state from one request to
 * the next, in nextFrame, activePlane and the plane buffers, so the order of loads within a test
 * matters. Stored animations serve as the contrast: there the cost of a frame does not depend on
 * earlier requests. The host's read counter shows how many frames were really decoded, at two
 * reads a frame. Most tests start from EightFrames and change its header, frames or delays before
 * building.
 */
#include <gtest/gtest.h>

#include "container/yafa_anim.h"
#include "encode/delta_encoder.h"
#include "support/plugin_fixture.h"

namespace yafa::test {
namespace {

// Eight 16 x 4 frames of one plane, frame n lighting column n of rows 0
// and 1; stored, or after two full frames as deltas.
writer::YafaBuilder EightFrames(uint16_t flags) {
    writer::YafaBuilder b;
    b.info = {16, 4, 1, 3, 8, 0, flags};
    for (int n = 0; n < 8; ++n) {
        // One byte per pixel, 16 to a row, so index 16 + n is column n of row 1.
        Bytes pixels(64, 0);
        pixels[size_t(n)] = 1;
        pixels[16 + size_t(n)] = 1;
        b.frames.push_back(writer::PlanarFromChunky(pixels, 16, 4, 1));
    }
    // Delta frames that set the same pixels on the frame two back.
    if (flags & YAFA_FLAG_DELTA) {
        // The plain images must be kept apart. From n = 4 on, b.frames[n - 2] has already been
        // replaced by a delta and could not serve as the base for the next one.
        std::vector<Bytes> planes = b.frames;
        for (int n = 2; n < 8; ++n) b.frames[size_t(n)] = encode::EncodeDelta(planes[size_t(n - 2)], planes[size_t(n)], 16, 4, 1, 1).value();
    }
    b.palette = {0x000000, 0xFFFFFF};
    return b;
}

std::vector<uint32_t> Expected(int n) {
    std::vector<uint32_t> px(64, 0);
    px[size_t(n)] = px[16 + size_t(n)] = 0xFFFFFF;
    return px;
}

TEST(LoadFrame, DeltaStateFollowsTheRequests) {
    PluginFixture fx;
    YafaAnim* anim = fx.Open(EightFrames(YAFA_FLAG_DELTA).Build());
    ASSERT_NE(anim, nullptr);
    // Fresh handle, frame 5: frames 0 to 4 without output, then 5.
    int reads = fx.host.readCalls;
    EXPECT_EQ(fx.LoadRgb(anim, 5), Expected(5));
    // Six frames at two reads each: the five before it had to be decoded too, because each delta
    // needs the image two back.
    EXPECT_EQ(fx.host.readCalls - reads, 6 * 2);
    EXPECT_EQ(anim->nextFrame, 6);
    // The same frame again starts over from frame 0.
    reads = fx.host.readCalls;
    // nextFrame is already 6 and the buffers have moved past frame 5, so it can only be had by
    // playing from the start again.
    EXPECT_EQ(fx.LoadRgb(anim, 5), Expected(5));
    EXPECT_EQ(fx.host.readCalls - reads, 6 * 2);
    // The last frame returns the state to that of a fresh handle.
    EXPECT_EQ(fx.LoadRgb(anim, 7), Expected(7));
    // After the last frame the handle is ready for a loop: frame 0 then costs its own two reads,
    // and old pixels cannot leak into the new round.
    EXPECT_EQ(anim->nextFrame, 0);
    EXPECT_EQ(anim->activePlane, 0);
    for (const uint8_t* plane : anim->planes) EXPECT_EQ(Bytes(plane, plane + anim->planeBufferSize), Bytes(anim->planeBufferSize, 0));
    reads = fx.host.readCalls;
    EXPECT_EQ(fx.LoadRgb(anim, 0), Expected(0));
    EXPECT_EQ(fx.host.readCalls - reads, 2);
}

TEST(LoadFrame, StoredFramesDecodeOneEach) {
    PluginFixture fx;
    YafaAnim* anim = fx.Open(EightFrames(0).Build());
    ASSERT_NE(anim, nullptr);
    // Out of order on purpose: a backward or forward jump must cost no more than the frame itself.
    for (int n : {7, 2, 5}) {
        const int reads = fx.host.readCalls;
        EXPECT_EQ(fx.LoadRgb(anim, n), Expected(n));
        EXPECT_EQ(fx.host.readCalls - reads, 2) << n;
    }
}

TEST(LoadFrame, IndexOutsideTheAnimationGivesNull) {
    PluginFixture fx;
    YafaAnim* anim = fx.Open(EightFrames(YAFA_FLAG_DELTA).Build());
    ASSERT_NE(anim, nullptr);
    LoadFrameControl control{};
    for (int32_t n : {-1, 8, INT32_MAX, INT32_MIN}) EXPECT_EQ(LoadFrame(anim, n, &control), nullptr) << n;
    // The refused requests must leave the handle usable.
    EXPECT_EQ(fx.LoadRgb(anim, 3), Expected(3));
}

TEST(LoadFrame, PaletteIndicesAndResultWords) {
    writer::YafaBuilder b;
    b.info = {20, 10, 3, 1, 1, 0, 0};
    // With every bit of the three planes set, each pixel has index 7.
    b.frames = {Bytes(size_t(writer::RowBytes(20)) * 3 * 10, 0xFF)};
    for (int32_t version : {8, 9, 10}) {
        PluginFixture fx(version);
        YafaAnim* anim = fx.Open(b.Build());
        ASSERT_NE(anim, nullptr);
        LoadFrameControl control{};
        control.requestFlags = REQUEST_PALETTE_INDICES;
        // A marker value: if it is still -1 afterwards, LoadFrame did not write the field, as
        // expected for version 8.
        control.depth = -1;
        void* pixels = LoadFrame(anim, 0, &control);
        ASSERT_NE(pixels, nullptr);
        // The last of 20 x 10 pixels. Finding it at 199 shows that indices take one byte each and
        // that rows have no padding.
        EXPECT_EQ(static_cast<uint8_t*>(pixels)[199], 7);
        FreeFrame(pixels);
        EXPECT_EQ(control.palette, version >= 9 ? anim->palette : nullptr) << version;
        EXPECT_EQ(control.depth, version >= 9 ? 3 : -1) << version;

        LoadFrameControl rgb{};
        pixels = LoadFrame(anim, 0, &rgb);
        ASSERT_NE(pixels, nullptr);
        FreeFrame(pixels);
        // Without the index request no palette is reported, whatever the version.
        EXPECT_EQ(rgb.palette, nullptr);
    }
}

TEST(LoadFrame, RefusesPaletteIndicesItCannotGive) {
    // Neither kind has pixels that are plain palette indices: HAM values can modify the colour
    // before them, and 24-bit pixels carry their colour directly.
    for (auto [depth, mode, flags] : {std::tuple{6, 0, YAFA_FLAG_HAM}, {24, 4, 0}}) {
        writer::YafaBuilder b;
        b.info = {16, 2, uint16_t(depth), 1, 1, uint16_t(mode), uint16_t(flags)};
        b.frames = {Bytes(256, 0)};
        PluginFixture fx;
        YafaAnim* anim = fx.Open(b.Build());
        ASSERT_NE(anim, nullptr);
        LoadFrameControl control{};
        control.requestFlags = REQUEST_PALETTE_INDICES;
        EXPECT_EQ(LoadFrame(anim, 0, &control), nullptr);
        // The same handle still gives RGB, so the refusal concerns the request and not the file.
        EXPECT_FALSE(fx.LoadRgb(anim, 0).empty());
    }
}

TEST(GetFrameDelay, ZeroEntriesTakeTheDelayBefore) {
    writer::YafaBuilder b = EightFrames(0);
    b.info.frameCount = 5;
    b.frames.resize(5);
    b.delays = {0, 5, 0, 0, 7};
    PluginFixture fx;
    YafaAnim* anim = fx.Open(b.Build());
    ASSERT_NE(anim, nullptr);
    // Delays count fiftieths of a second, so 5 gives 100 ms and 7 gives 140. Frame 0 has no entry
    // before it and stays at 0; it does not fall back to the header's speed, which would give 60.
    const int32_t expected[] = {0, 100, 100, 100, 140};
    for (int n = 0; n < 5; ++n) EXPECT_EQ(GetFrameDelay(anim, n), expected[n]) << n;
    for (int32_t n : {-1, 5, INT32_MIN}) EXPECT_EQ(GetFrameDelay(anim, n), 0);
}

// Long runs of zeros, against the rule read plainly: walk back to the
// nearest entry that is not 0, or to frame 0. The longest table there is.
TEST(GetFrameDelay, LongRunsOfZerosTakeTheDelayBeforeThem) {
    std::vector<uint16_t> table(65535, 0);
    // Entries at 3, 1000, 1997 and so on. Some of these values are 0 as well, such as 1000 % 250,
    // so the run after entry 3 lasts until 1997.
    for (size_t i = 3; i < table.size(); i += 997) table[i] = uint16_t(i % 250);
    table[65534] = 7;
    writer::YafaBuilder b = EightFrames(0);
    b.info.frameCount = uint16_t(table.size());
    b.frames.assign(table.size(), b.frames[0]);
    b.delays = table;
    PluginFixture fx;
    YafaAnim* anim = fx.Open(b.Build());
    ASSERT_NE(anim, nullptr);
    // Carrying the last value that is not 0 forwards gives the same answer as walking back from
    // each frame, in a single pass.
    uint16_t held = table[0];
    for (size_t n = 0; n < table.size(); ++n) {
        if (table[n] != 0) held = table[n];
        ASSERT_EQ(GetFrameDelay(anim, int32_t(n)), int32_t(held / 50.0 * 1000.0)) << n;
    }
}

TEST(GetFrameDelay, WithoutTableEveryFrameTakesTheSpeed) {
    writer::YafaBuilder b = EightFrames(0);
    PluginFixture fx;
    YafaAnim* anim = fx.Open(b.Build());
    ASSERT_NE(anim, nullptr);
    // The header's speed of 3 gives 3 / 50 s, or 60 ms.
    for (int n = 0; n < 8; ++n) EXPECT_EQ(GetFrameDelay(anim, n), 60);
}

TEST(GetFrameDelay, DoublePrecisionRounding) {
    const struct {
        uint16_t delay;
        int32_t ms;
    } cases[] = {{1, 20}, {200, 4000}, {201, 4019}, {202, 4040}, {203, 4059}, {205, 4100}, {65535, 1310700}};
    for (const auto& c : cases) {
        writer::YafaBuilder b = EightFrames(0);
        b.info.frameCount = 1;
        b.frames.resize(1);
        b.delays = {c.delay};
        PluginFixture fx;
        YafaAnim* anim = fx.Open(b.Build());
        ASSERT_NE(anim, nullptr);
        EXPECT_EQ(GetFrameDelay(anim, 0), c.ms) << c.delay;
    }
}

}  // namespace
}  // namespace yafa::test

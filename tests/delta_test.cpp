// Whole delta animations built by the fixture writer and played back in
// every order: the decoder must give back exactly the images they encode.
#include <gtest/gtest.h>

#include <random>

#include "container/yafa_anim.h"
#include "decode/apply_delta_frame.h"
#include "support/plugin_fixture.h"
#include "support/delta_animation.h"
#include "support/reference.h"

namespace yafa::test {
namespace {

// The fixture holds no state. A case builds its animation and its handle inside the test body, so
// nothing carries over from one case to the next.
class DeltaAnimation : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(DeltaAnimation, PlaysForwardsAfterJumpsAndAfterWrapping) {
    const DeltaCase c = GetParam();
    // The second argument is worked out from the case alone, so a failing case gets the same value
    // on the next run.
    const DeltaAnimationFixture built = BuildDeltaAnimation(c, uint32_t(c.width * 131 + c.unit * 7 + c.fullFlags + c.mode));
    PluginFixture fx;
    YafaAnim* anim = fx.Open(built.builder.Build());
    ASSERT_NE(anim, nullptr);
    std::vector<int> order;
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < c.frames; ++n) order.push_back(n);  // forwards, then again after the wrap
    }
    // Jumps on the handle already used: 5 twice repeats a frame, 2 goes back, the last frame is
    // followed by 0, 3 skips ahead and 1 goes back again. The modulo keeps the fixed numbers in
    // range for a shorter animation: with 4 frames, 5 becomes 1.
    for (int n : {5, 5, 2, c.frames - 1, 0, 3, 1, c.frames - 2}) order.push_back(n % c.frames);
    for (int n : order) {
        // A delta builds on earlier images, so one wrong frame spoils those after it. ASSERT stops
        // at the first, whose number is the useful one.
        ASSERT_EQ(fx.LoadRgb(anim, n), built.expected[size_t(n)]) << "frame " << n;
    }
}

// The first four cases differ only in the two full-frame flags and cover their four combinations.
// DeltaCaseName supplies the test names, which gtest requires to be unique within the suite, so a
// new case must not produce a name already taken.
INSTANTIATE_TEST_SUITE_P(
    FlagsUnitsAndModes, DeltaAnimation,
    ::testing::Values(DeltaCase{32, 12, 3, 0, 1, 0, false, 9}, DeltaCase{32, 12, 3, 0, 1, YAFA_FLAG_ONE_FULL, false, 9},
                      DeltaCase{32, 12, 3, 0, 1, YAFA_FLAG_NO_FULL, false, 9},
                      DeltaCase{32, 12, 3, 0, 1, YAFA_FLAG_NO_FULL | YAFA_FLAG_ONE_FULL, false, 9},
                      DeltaCase{40, 10, 4, 0, 2, 0, false, 8}, DeltaCase{40, 10, 4, 0, 2, YAFA_FLAG_ONE_FULL, true, 8},
                      DeltaCase{48, 9, 2, 1, 4, YAFA_FLAG_NO_FULL, false, 8},
                      DeltaCase{64, 9, 5, 2, 4, YAFA_FLAG_NO_FULL | YAFA_FLAG_ONE_FULL, true, 8},
                      DeltaCase{21, 7, 8, 0, 1, 0, true, 7}, DeltaCase{20, 6, 8, 4, 1, YAFA_FLAG_ONE_FULL, false, 8},
                      DeltaCase{36, 6, 8, 3, 2, YAFA_FLAG_NO_FULL, true, 8},
                      DeltaCase{64, 5, 24, 4, 4, 0, false, 8}, DeltaCase{300, 200, 6, 0, 1, 0, false, 6}),
    [](const auto& p) { return DeltaCaseName(p.param); });

// One plane of 16 x 4, one byte per unit: hand-made op lists.
struct TinyDelta {
    PluginFixture fx;
    YafaAnim* anim = nullptr;

    explicit TinyDelta(int unit = 1, int width = 16) {
        writer::YafaBuilder b;
        // The unit picks at most one of the two size flags; a unit of 1 sets neither.
        b.info = {uint16_t(width), 4, 1, 1, 1, 0,
                  uint16_t(YAFA_FLAG_DELTA | YAFA_FLAG_NO_FULL | (unit == 2 ? YAFA_FLAG_DELTA_WORD : 0) |
                           (unit == 4 ? YAFA_FLAG_DELTA_LONG : 0))};
        b.frames = {Bytes(64, 0)};
        anim = fx.Open(b.Build());
    }
    // Applies a frame made of the table, the op list at 64 and the data after it.
    Bytes Apply(const Bytes& ops, const Bytes& data, int plane = 0) {
        // The table is 16 big-endian words: entries 0 to 7 locate the op lists of the planes,
        // entries 8 to 15 their data. With 4 op bytes, plane 0 gets 64 in bytes 0 to 3 and 68 in
        // bytes 32 to 35.
        Bytes frame(64, 0);
        const uint32_t opAt = 64, dataAt = uint32_t(64 + ops.size());
        for (int i = 0; i < 4; ++i) {
            frame[size_t(4 * plane + i)] = uint8_t(opAt >> (24 - 8 * i));
            frame[size_t(4 * (plane + 8) + i)] = uint8_t(dataAt >> (24 - 8 * i));
        }
        frame.insert(frame.end(), ops.begin(), ops.end());
        frame.insert(frame.end(), data.begin(), data.end());
        ApplyDeltaFrame(*anim, frame);
        const uint8_t* p = anim->planes[anim->activePlane];
        // Copied out, so the result stays valid apart from the handle. At 16 x 4 and one plane it
        // is 8 bytes, 2 to a row.
        return Bytes(p, p + anim->planeBufferSize);
    }
};

TEST(ApplyDeltaFrame, OpKinds) {
    const struct {
        const char* what;
        // A column starts with its op count. Op 0 repeats one data unit as often as the next byte
        // says, an op with the top bit set copies as many units as its low 7 bits say, and another
        // value skips rows. Column 1 reads on where column 0 stopped: in "repeat 3" its count is
        // the data byte 0x11, and its ops lie past the frame, so they write nothing. Choose new
        // data bytes with that in mind.
        Bytes ops, data, expected;  // expected: the 4 rows of byte column 0, then column 1
    } cases[] = {
        {"repeat 0 takes a unit", {2, 0, 0, 0x81}, {0xAA, 0xBB}, {0xBB, 0, 0, 0, 0, 0, 0, 0}},
        {"repeat 3", {1, 0, 3}, {0x11}, {0x11, 0x11, 0x11, 0, 0, 0, 0, 0}},
        {"skip then copy", {2, 2, 0x82}, {1, 2}, {0, 0, 1, 2, 0, 0, 0, 0}},
        {"128 writes nothing", {2, 0x80, 0x81}, {9}, {9, 0, 0, 0, 0, 0, 0, 0}},
        {"count 0, next column", {0, 1, 0x84}, {1, 2, 3, 4}, {0, 0, 0, 0, 1, 2, 3, 4}},
        {"copy runs past the plane", {1, 0x86}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 0, 0, 0, 0}},
        {"skip past the plane", {3, 3, 5, 0x81}, {7}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"ops past the frame read as zero", {3, 0x81}, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // A new handle for each case, because a delta changes what the buffer already holds and
        // leftovers would show up in the next result.
        TinyDelta t;
        ASSERT_NE(t.anim, nullptr);
        const Bytes plane = t.Apply(c.ops, c.data);
        Bytes got;
        for (size_t col = 0; col < 2; ++col) {
            for (size_t row = 0; row < 4; ++row) got.push_back(plane[row * 2 + col]);
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(ApplyDeltaFrame, UnitsLandByteForByte) {
    // A row 16 pixels wide has just 2 bytes, so a 4-byte unit needs a width of 32.
    TinyDelta t(4, 32);
    ASSERT_NE(t.anim, nullptr);
    const Bytes plane = t.Apply({1, 0x81}, {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(Bytes(plane.begin(), plane.begin() + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
}

TEST(ApplyDeltaFrame, OffsetsPastTheFrameChangeNothing) {
    TinyDelta t;
    ASSERT_NE(t.anim, nullptr);
    Bytes frame(64, 0);
    // This makes the op offset 0x7F000000, and the next assignment makes the data offset
    // 0xFF000000, which would be negative if read as a signed number.
    frame[0] = 0x7F;  // op list far outside the frame
    frame[32] = 0xFF;
    ApplyDeltaFrame(*t.anim, frame);
    // Three bytes do not even hold the first table entry.
    ApplyDeltaFrame(*t.anim, Bytes{0, 0, 0});
    const uint8_t* p = t.anim->planes[0];
    EXPECT_EQ(Bytes(p, p + t.anim->planeBufferSize), Bytes(t.anim->planeBufferSize, 0));
}

TEST(ApplyDeltaFrame, DepthZeroStillSwitchesBuffers) {
    writer::YafaBuilder b;
    b.info = {16, 2, 0, 1, 3, 0, uint16_t(YAFA_FLAG_DELTA | YAFA_FLAG_NO_FULL)};
    // Three frames, so that frame 0 is not the last: loading the last frame sets activePlane back
    // to 0, which would hide the switch.
    b.frames = {Bytes(64, 0), Bytes(64, 0), Bytes(64, 0)};
    PluginFixture fx;
    YafaAnim* anim = fx.Open(b.Build());
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(fx.LoadRgb(anim, 0), std::vector<uint32_t>(32, 0));
    EXPECT_EQ(anim->activePlane, 1);
}

}  // namespace
}  // namespace yafa::test

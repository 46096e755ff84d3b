// The delta encoder: shortest lists, checked against the plain search, and
// frames that the plug-in turns back into exactly the image encoded.
#include <gtest/gtest.h>

#include <random>

#include "container/yafa_anim.h"
#include "encode/delta_encoder.h"
#include "support/plugin_fixture.h"
#include "support/reference.h"
#include "support/reference_delta.h"
#include "writer/yafa_writer.h"

namespace yafa::test {
namespace {

// A column after some frame-to-frame change: runs kept, runs of one new
// value, runs of new values, in random lengths.
void Change(std::mt19937& rng, std::vector<uint8_t>& column, int unit, int height, int meanRun) {
    for (int y = 0; y < height;) {
        const int run = 1 + int(rng() % unsigned(2 * meanRun));
        const unsigned kind = rng() % 3;
        const uint8_t value = uint8_t(rng());
        for (int r = 0; r < run && y < height; ++r, ++y) {
            for (int b = 0; b < unit; ++b) {
                uint8_t& v = column[size_t(y * unit + b)];
                if (kind == 1) v = uint8_t(value + b);
                if (kind == 2) v = uint8_t(rng());
            }
        }
    }
}

TEST(DeltaEncoder, ColumnsAreAsShortAsThePlainSearchFinds) {
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        const int unit = 1 << (round % 3);
        const int height = 1 + int(rng() % 250);
        std::vector<uint8_t> before(size_t(height * unit));
        for (auto& b : before) b = uint8_t(rng() % 4);
        std::vector<uint8_t> after = before;
        Change(rng, after, unit, height, 1 + round % 9);
        encode::ColumnCode code;
        ASSERT_TRUE(encode::EncodeColumn(before.data(), after.data(), size_t(unit), height, unit, code));
        EXPECT_EQ(code.ops.size() + code.data.size(),
                  ReferenceShortestColumn(before.data(), after.data(), size_t(unit), height, unit))
            << "round " << round;
    }
}

TEST(DeltaEncoder, FramesApplyToExactlyTheImage) {
    // Heights past 255 rows with a change every other row need more than 255
    // ops at their shortest: the encoder must trade bytes for ops.
    const struct {
        int width, height, depth, unit, meanRun;
    } cases[] = {{48, 30, 5, 1, 3}, {64, 40, 8, 2, 2}, {96, 17, 3, 4, 5}, {16, 600, 2, 1, 1}, {32, 700, 1, 4, 1}};
    std::mt19937 rng(5);
    for (const auto& c : cases) {
        const int rowBytes = writer::RowBytes(c.width);
        const size_t size = size_t(c.depth) * size_t(c.height) * size_t(rowBytes);
        std::vector<uint8_t> before(size);
        for (auto& b : before) b = uint8_t(rng() % 3);
        std::vector<uint8_t> after = before;
        // Change each column as a whole, within the unit's reach.
        const int columns = encode::DeltaColumns(c.width, c.unit);
        for (int p = 0; p < c.depth; ++p) {
            for (int col = 0; col < columns; ++col) {
                std::vector<uint8_t> column(size_t(c.height * c.unit));
                const size_t first = size_t(p) * size_t(c.height) * size_t(rowBytes) + size_t(col * c.unit);
                for (int y = 0; y < c.height; ++y)
                    std::copy_n(&after[first + size_t(y * rowBytes)], c.unit, &column[size_t(y * c.unit)]);
                Change(rng, column, c.unit, c.height, c.meanRun);
                for (int y = 0; y < c.height; ++y)
                    std::copy_n(&column[size_t(y * c.unit)], c.unit, &after[first + size_t(y * rowBytes)]);
            }
        }
        const auto frame = encode::EncodeDelta(before, after, c.width, c.height, c.depth, c.unit);
        ASSERT_TRUE(frame) << c.width << " x " << c.height;
        std::vector<uint8_t> planes = before;
        ReferenceApplyDelta(*frame, planes, c.height, c.depth, rowBytes, c.unit, columns);
        EXPECT_EQ(planes, after) << c.width << " x " << c.height;

        // The plug-in agrees: frame 0 full, frame 1 a delta from it.
        writer::YafaBuilder b;
        b.info = {uint16_t(c.width), uint16_t(c.height), uint16_t(c.depth), 1, 2, 0,
                  uint16_t(YAFA_FLAG_DELTA | YAFA_FLAG_ONE_FULL | (c.unit == 2 ? YAFA_FLAG_DELTA_WORD : 0) |
                           (c.unit == 4 ? YAFA_FLAG_DELTA_LONG : 0))};
        b.frames = {before, *frame};
        PluginFixture fx;
        YafaAnim* anim = fx.Open(b.Build());
        ASSERT_NE(anim, nullptr);
        const std::vector<uint8_t> want = ReferencePlanesToChunky(after, c.width, c.height, c.depth, rowBytes);
        EXPECT_EQ(fx.LoadIndices(anim, 1), want);
    }
}

TEST(DeltaEncoder, RefusesWhatTheFormatCannotSay) {
    // Width 40 with 4-byte units: bytes 4 and 5 of a row are out of reach.
    std::vector<uint8_t> before(6 * 2), after = before;
    after[4] = 1;
    EXPECT_FALSE(encode::EncodeDelta(before, after, 40, 2, 1, 4));
    EXPECT_TRUE(encode::EncodeDelta(before, after, 40, 2, 1, 1));
    // 40,000 rows of new values: 255 copies of 127 rows reach 32,385 rows.
    std::vector<uint8_t> tallBefore(2 * 40000), tallAfter(tallBefore.size());
    for (size_t i = 0; i < tallAfter.size(); i += 2) tallAfter[i] = uint8_t(1 + i % 251);
    EXPECT_FALSE(encode::EncodeDelta(tallBefore, tallAfter, 8, 40000, 1, 1));
    // An unchanged plane gets no lists at all.
    const auto same = encode::EncodeDelta(tallBefore, tallBefore, 8, 40000, 1, 1);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, std::vector<uint8_t>(64, 0));
}

}  // namespace
}  // namespace yafa::test

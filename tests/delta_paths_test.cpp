// The delta decoder against its plain form, on random op lists that stay
// inside the frame, run past its end or past the plane's last row.
#include <gtest/gtest.h>

#include <random>

#include "container/yafa_anim.h"
#include "decode/apply_delta_frame.h"
#include "writer/yafa_writer.h"
#include "support/reference.h"

namespace yafa::test {
namespace {

using writer::Bytes;

void PutBE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A delta frame of op lists made of random ops; cut short when cut is below its size.
Bytes RandomDelta(std::mt19937& rng, int depth, int columns, int height, size_t cut) {
    Bytes frame(64, 0);
    for (int p = 0; p < depth && p < 8; ++p) {
        if (rng() % 5 == 0) continue;  // a plane left as it was
        Bytes ops;
        size_t units = 0;
        for (int c = 0; c < columns; ++c) {
            const unsigned count = rng() % 4 == 0 ? 0 : rng() % 12;
            ops.push_back(uint8_t(count));
            for (unsigned i = 0; i < count; ++i) {
                switch (rng() % 3) {
                    case 0:  // repeat, sometimes far past the last row
                        ops.push_back(0);
                        ops.push_back(uint8_t(rng() % 4 == 0 ? rng() : rng() % unsigned(height + 1)));
                        ++units;
                        break;
                    case 1: ops.push_back(uint8_t(1 + rng() % unsigned(height < 127 ? height : 127))); break;
                    default: {
                        const unsigned k = rng() % 8 == 0 ? rng() % 128 : rng() % 6;
                        ops.push_back(uint8_t(128 + k));
                        units += k;
                    }
                }
            }
        }
        PutBE32(frame, 4 * size_t(p), uint32_t(frame.size()));
        frame.insert(frame.end(), ops.begin(), ops.end());
        PutBE32(frame, 4 * size_t(p + 8), uint32_t(frame.size()));
        for (size_t i = 0; i < units * 4; ++i) frame.push_back(uint8_t(rng()));
    }
    if (cut < frame.size()) frame.resize(cut);
    return frame;
}

TEST(ApplyDeltaFramePaths, MatchThePlainRule) {
    std::mt19937 rng(5);
    for (int unit : {1, 2, 4}) {
        for (int width : {16, 32, 40, 48, 96, 320}) {
            for (int height : {1, 5, 40}) {
                const int depth = 1 + int(rng() % 8);
                YafaAnim anim{};
                anim.width = width;
                anim.height = height;
                anim.depth = depth;
                anim.rowBytes = writer::RowBytes(width);
                anim.deltaUnit = unit;
                anim.deltaColumns = unit == 1 ? anim.rowBytes : unit == 2 ? width / 16 : width / 32;
                anim.planeBufferSize = size_t(anim.rowBytes) * size_t(height) * size_t(depth);
                for (int round = 0; round < 20; ++round) {
                    Bytes planes(anim.planeBufferSize);
                    for (auto& b : planes) b = uint8_t(rng());
                    Bytes expected = planes;
                    anim.planes[0] = planes.data();
                    anim.activePlane = 0;
                    const size_t cut = round % 3 == 0 ? rng() % 400 : SIZE_MAX;
                    const Bytes frame = RandomDelta(rng, depth, anim.deltaColumns, height, cut);
                    ApplyDeltaFrame(anim, frame);
                    ReferenceApplyDelta(frame, expected, height, depth, anim.rowBytes, unit, anim.deltaColumns);
                    ASSERT_EQ(planes, expected) << "unit " << unit << " width " << width << " height " << height
                                                << " round " << round;
                }
            }
        }
    }
}

// Every run length from 0 to 70 rows, as a repeat and as a copy, from
// every row of a short plane: runs that end inside it, at its last row and
// past it, over rows that a later run of the column writes again.
TEST(ApplyDeltaFramePaths, EveryRunLengthFromEveryRow) {
    constexpr int kHeight = 40;
    for (int unit : {1, 2, 4}) {
        YafaAnim anim{};
        anim.width = 64;
        anim.height = kHeight;
        anim.depth = 1;
        anim.rowBytes = 8;
        anim.deltaUnit = unit;
        anim.deltaColumns = 8 / unit;
        anim.planeBufferSize = 8 * kHeight;
        for (unsigned n = 0; n <= 70; ++n) {
            for (unsigned start = 0; start < kHeight; ++start) {
                for (bool repeat : {false, true}) {
                    // Column 0 unchanged; column 1 skips to the start, runs, then
                    // copies two rows after the run.
                    Bytes frame(64, 0);
                    PutBE32(frame, 0, 64);
                    Bytes ops = {0, uint8_t(start == 0 ? 2 : 3)};
                    if (start > 0) ops.push_back(uint8_t(start));
                    if (repeat) {
                        ops.push_back(0);
                        ops.push_back(uint8_t(n));
                    } else {
                        ops.push_back(uint8_t(128 + n));
                    }
                    ops.push_back(130);
                    for (int c = 2; c < anim.deltaColumns; ++c) ops.push_back(0);
                    frame.insert(frame.end(), ops.begin(), ops.end());
                    PutBE32(frame, 32, uint32_t(frame.size()));
                    const size_t units = (repeat ? 1 : n) + 2;
                    for (size_t i = 0; i < units * size_t(unit); ++i) frame.push_back(uint8_t(1 + i % 251));
                    Bytes planes(anim.planeBufferSize, 0xEE);
                    Bytes expected = planes;
                    anim.planes[0] = planes.data();
                    anim.activePlane = 0;
                    ApplyDeltaFrame(anim, frame);
                    ReferenceApplyDelta(frame, expected, kHeight, 1, 8, unit, anim.deltaColumns);
                    ASSERT_EQ(planes, expected) << "unit " << unit << " n " << n << " start " << start
                                                << (repeat ? " repeat" : " copy");
                }
            }
        }
    }
}

TEST(ApplyDeltaFramePaths, RandomBytesMatchThePlainRule) {
    std::mt19937 rng(6);
    YafaAnim anim{};
    anim.width = 64;
    anim.height = 7;
    anim.depth = 8;
    anim.rowBytes = 8;
    for (int unit : {1, 2, 4}) {
        anim.deltaUnit = unit;
        anim.deltaColumns = unit == 1 ? 8 : unit == 2 ? 4 : 2;
        anim.planeBufferSize = 8 * 7 * 8;
        for (int round = 0; round < 300; ++round) {
            Bytes frame(64 + rng() % 200);
            for (auto& b : frame) b = uint8_t(rng());
            // Offsets that land inside the frame, or just past it.
            for (int p = 0; p < 16; ++p) PutBE32(frame, 4 * size_t(p), uint32_t(rng() % (frame.size() + 8)));
            Bytes planes(anim.planeBufferSize, 0x5A);
            Bytes expected = planes;
            anim.planes[0] = planes.data();
            anim.activePlane = 0;
            ApplyDeltaFrame(anim, frame);
            ReferenceApplyDelta(frame, expected, 7, 8, 8, unit, anim.deltaColumns);
            ASSERT_EQ(planes, expected) << "unit " << unit << " round " << round;
        }
    }
}

}  // namespace
}  // namespace yafa::test

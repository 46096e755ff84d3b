#include "decode/planes_to_chunky.h"

#include <gtest/gtest.h>

#include <random>

#include "support/reference.h"
#include "support/simd_name.h"

namespace yafa::test {
namespace {

// Every vector path this machine runs, against the per-pixel rule: narrow
// rows, rows of one wide step plus a few bytes, whole planes taken as one run
// (widths that are multiples of 16) and runs that end in an overlapping step.
// The source holds exactly what the layout needs, so the sanitizer build
// catches a wide step that reads past the last plane. The output starts
// filled with other bytes: every pixel must be written, not only ORed into.
class PlanesToChunkyPaths : public ::testing::TestWithParam<Simd> {};

TEST_P(PlanesToChunkyPaths, MatchTheRuleForEveryWidthAndDepth) {
    if (GetParam() > BestSimd()) GTEST_SKIP() << "not supported here";
    std::mt19937 rng(1);
    for (int depth = 0; depth <= 9; ++depth) {
        for (int width = 1; width <= 1300; width += width < 140 ? 1 : 45) {
            for (int height : {1, 3}) {
                const int rowBytes = ((width + 15) / 16) * 2;
                std::vector<uint8_t> source(size_t(depth) * size_t(height) * size_t(rowBytes));
                for (auto& b : source) b = uint8_t(rng());
                std::vector<uint8_t> out(size_t(width) * size_t(height), uint8_t(0x5A + depth));
                PlanesToChunky(source, width, height, depth, rowBytes, out, GetParam());
                ASSERT_EQ(out, ReferencePlanesToChunky(source, width, height, depth, rowBytes))
                    << "width " << width << " height " << height << " depth " << depth;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, PlanesToChunkyPaths, ::testing::Values(Simd::None, Simd::Sse2, Simd::Avx2),
                         [](const auto& path) { return SimdName(path.param); });

TEST(PlanesToChunky, PaddingBitsAndBytesAreIgnored) {
    // Width 5: bits 7 to 3 of the first byte; width 17: bit 7 of byte 2.
    const std::vector<uint8_t> width5 = {0b10110'111, 0xFF, 0b01001'000, 0xFF};
    std::vector<uint8_t> out(10, 0);
    PlanesToChunky(width5, 5, 2, 1, 2, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 1, 0, 0, 1}));
    const std::vector<uint8_t> width17 = {0, 0, 0x80, 0x7F, 0xFF, 0xFF, 0x7F, 0xFF};
    std::vector<uint8_t> wide(34, 0);
    PlanesToChunky(width17, 17, 2, 1, 4, wide);
    EXPECT_EQ(wide[16], 1);
    EXPECT_EQ(wide[15], 0);
    EXPECT_EQ(wide[33], 0);
    EXPECT_EQ(wide[17], 1);
}

TEST(PlanesToChunky, ShortSourceWritesNothing) {
    std::vector<uint8_t> source(2 * 4 * 2 - 1, 0xFF);
    std::vector<uint8_t> out(16 * 4, 0);
    PlanesToChunky(source, 16, 4, 2, 2, out);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0));
}

}  // namespace
}  // namespace yafa::test

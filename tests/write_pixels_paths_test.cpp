// The pixel rules' fast paths against their plain forms, on random values,
// every width that leaves a different tail after the wide steps and heights
// around the bands of rows that go side by side.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "container/yafa_anim.h"
#include "decode/write_pixels.h"
#include "support/reference.h"
#include "support/simd_name.h"

namespace yafa::test {
namespace {

struct Rule {
    const char* name;
    int depth;
    int flags;
    int bytesPerValue;
};

constexpr Rule kRules[] = {
    {"palette", 8, 0, 1}, {"ham6", 6, YAFA_FLAG_HAM, 1}, {"ham8", 8, YAFA_FLAG_HAM, 1},
    {"rgb15", 15, 0, 2},  {"rgb24", 24, 0, 3},
};

std::vector<uint32_t> Plain(const Rule& rule, const std::vector<uint8_t>& values, int width, int height,
                            const uint32_t* palette) {
    const size_t count = size_t(width) * size_t(height);
    if (rule.flags == YAFA_FLAG_HAM) return ReferenceHam(values, width, height, palette, rule.depth == 8 ? 6 : 4);
    if (rule.depth > 8) return ReferenceTrueColour(values, count, rule.bytesPerValue);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(palette[values[i]]);
    return out;
}

class WritePixelsPaths : public ::testing::TestWithParam<Simd> {};

TEST_P(WritePixelsPaths, MatchThePlainRules) {
    if (GetParam() > BestSimd()) GTEST_SKIP() << "not supported here";
    std::mt19937 rng(11);
    YafaAnim anim{};
    // Top bits set in the palette must not reach a HAM pixel.
    for (auto& c : anim.palette) c = rng();
    std::vector<uint32_t> palette(std::begin(anim.palette), std::end(anim.palette));
    for (auto& c : palette) c &= 0xFFFFFF;
    std::memcpy(anim.palette, palette.data(), sizeof anim.palette);
    for (const Rule& rule : kRules) {
        for (int width = 1; width <= 70; ++width) {
            // Bands of 32 rows go side by side: one band, and two with rows left over.
            for (int height : {1, 3, 4, 9, 32, 67}) {
                anim.width = width;
                anim.height = height;
                anim.depth = rule.depth;
                anim.flags = rule.flags;
                const size_t count = size_t(width) * size_t(height);
                // Exactly the bytes the rule reads, for the sanitizer to watch.
                std::vector<uint8_t> values(count * size_t(rule.bytesPerValue));
                for (auto& v : values) v = uint8_t(rng());
                std::vector<uint32_t> out(count, 0xDEADBEEF);
                WritePixels(anim, values, {reinterpret_cast<uint8_t*>(out.data()), count * 4}, 4, GetParam());
                ASSERT_EQ(out, Plain(rule, values, width, height, palette.data()))
                    << rule.name << " " << width << "x" << height;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Simd, WritePixelsPaths, ::testing::Values(Simd::None, Simd::Sse2, Simd::Avx2),
                         [](const auto& path) { return SimdName(path.param); });

}  // namespace
}  // namespace yafa::test

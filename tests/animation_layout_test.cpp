// The writing side in process, on random animations: every kind of colour,
// layout, delta unit and packer, read back through the plug-in's entry points.
#include <gtest/gtest.h>

#include <random>

#include "container/yafa_anim.h"
#include "encode/colour_encoder.h"
#include "support/plugin_fixture.h"
#include "writer/animation_layout.h"
#include "writer/frame_timing.h"

namespace yafa::test {
namespace {

using encode::ColourKind;

// Frames that change a little from one to the next, as animations do: a
// moving block over a background of few colours, noise in places.
std::vector<encode::RgbImage> RandomFrames(std::mt19937& rng, int width, int height, int frames, int colours) {
    std::vector<uint32_t> palette;
    for (int i = 0; i < colours; ++i) palette.push_back(rng() & 0xFFFFFF);
    std::vector<encode::RgbImage> out;
    std::vector<uint32_t> picture(size_t(width) * size_t(height));
    for (auto& p : picture) p = palette[rng() % palette.size()];
    for (int n = 0; n < frames; ++n) {
        const int bx = int(rng() % unsigned(width)), by = int(rng() % unsigned(height));
        const uint32_t c = palette[rng() % palette.size()];
        for (int y = by; y < std::min(height, by + 5); ++y)
            for (int x = bx; x < std::min(width, bx + 9); ++x) picture[size_t(y * width + x)] = c;
        encode::RgbImage image;
        image.width = width;
        image.height = height;
        for (uint32_t p : picture) image.rgb.insert(image.rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
        out.push_back(image);
    }
    return out;
}

std::vector<uint32_t> Pixels(const encode::RgbImage& image) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
        out.push_back(uint32_t(image.rgb[i]) << 16 | uint32_t(image.rgb[i + 1]) << 8 | image.rgb[i + 2]);
    return out;
}

TEST(AnimationLayout, RandomAnimationsReadBackAsEncoded) {
    std::mt19937 rng(2024);
    const ColourKind kinds[] = {ColourKind::Auto, ColourKind::Palette, ColourKind::Ham6, ColourKind::Ham8,
                                ColourKind::Rgb15, ColourKind::Rgb24};
    const FramePacker packings[] = {FramePacker::Stored, FramePacker::S404, FramePacker::Fast,
                                    FramePacker::Nuke,   FramePacker::Rake, FramePacker::Smallest};
    int laidOut = 0;
    for (int round = 0; round < 120; ++round) {
        const int width = 1 + int(rng() % 70), height = 1 + int(rng() % 30), frames = 1 + int(rng() % 6);
        // Up to 300 colours: some animations fit one palette, some need one per frame.
        const auto source = RandomFrames(rng, width, height, frames, 2 + int(rng() % 300));
        encode::ColourRequest colours;
        colours.kind = kinds[rng() % 6];
        colours.maxColors = 2 + int(rng() % 255);
        colours.dither = rng() % 2 == 0;
        std::string error;
        const auto encoded = encode::EncodeColours(source, colours, error);
        ASSERT_TRUE(encoded) << error;

        std::vector<int64_t> delays;
        for (int n = 0; n < frames; ++n) delays.push_back(int64_t(rng() % 5000));
        const writer::FrameTiming timing = writer::ChooseTiming(delays);
        writer::LayoutRequest request;
        request.layout = writer::FrameLayout(rng() % 3);
        const int deltas[] = {writer::kDeltaAuto, 0, 1, 2, 4};
        request.delta = deltas[rng() % 5];
        request.packing = packings[rng() % 6];
        const auto layout = writer::LayOut(*encoded, timing, request, error);
        const std::string what = "round " + std::to_string(round) + ": " + std::to_string(width) + " x " +
                                 std::to_string(height) + ", delta " + std::to_string(request.delta);
        if (!layout) {
            // Only an explicit unit may be refused, and only with a reason.
            EXPECT_GT(request.delta, 0) << what << ": " << error;
            EXPECT_FALSE(error.empty()) << what;
            continue;
        }
        ++laidOut;
        PluginFixture fx;
        YafaAnim* anim = fx.Open(layout->builder.Build());
        ASSERT_NE(anim, nullptr) << what;
        // Twice over, so that the second pass starts from a rewound handle.
        for (int pass = 0; pass < 2; ++pass) {
            for (int n = 0; n < frames; ++n) {
                EXPECT_EQ(fx.LoadRgb(anim, n), Pixels(encoded->frames[size_t(n)].shown)) << what << " frame " << n;
                EXPECT_EQ(GetFrameDelay(anim, n), timing.shownMs[size_t(n)]) << what << " frame " << n;
            }
        }
    }
    EXPECT_GT(laidOut, 80);
}

TEST(FrameTiming, EntriesReadBackAsChosen) {
    // Entries past 200 may read back 1 ms short: 201 ticks is 4019 ms.
    EXPECT_EQ(writer::ReadBackMs(201), 4019);
    EXPECT_EQ(writer::ReadBackMs(202), 4040);
    const struct {
        std::vector<int64_t> ms;
        std::vector<uint16_t> entries;
        bool uniform;
    } cases[] = {
        {{40, 40, 40}, {2, 2, 2}, true},
        {{30, 30, 30, 30}, {2, 1, 2, 1}, false},   // the rounding carries
        {{5, 5, 100}, {1, 1, 4}, false},           // never 0, which would repeat the frame before
        {{4019, 4019}, {201, 201}, true},          // 4019 is what 201 reads back as
        {{4020, 4020}, {201, 201}, true},
        {{2000000}, {65535}, true},
    };
    for (const auto& c : cases) {
        const writer::FrameTiming t = writer::ChooseTiming(c.ms);
        EXPECT_EQ(t.entries, c.entries) << c.ms[0];
        EXPECT_EQ(t.uniform, c.uniform) << c.ms[0];
        for (size_t i = 0; i < t.entries.size(); ++i) EXPECT_EQ(t.shownMs[i], writer::ReadBackMs(t.entries[i]));
    }
}

}  // namespace
}  // namespace yafa::test

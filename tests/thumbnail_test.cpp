// yafa thumbnail as a desktop thumbnailer runs it: the first frame shrunk
// to fit the size asked for, each pixel the mean of the ones it covers.
#include <gtest/gtest.h>

#include <filesystem>

#include "samples/sample_animation.h"
#include "support/plugin_fixture.h"
#include "support/png_read.h"
#include "support/temp_dir.h"
#include "support/yafa_tool.h"

namespace yafa::test {
namespace {

// w x h 24-bit chunky frames, pixel (x, y) of frame n as the case draws it.
Bytes TrueColour(int width, int height, int frames) {
    writer::YafaBuilder b;
    b.info = {uint16_t(width), uint16_t(height), 24, 2, uint16_t(frames), 4, 0};
    for (int n = 0; n < frames; ++n) {
        Bytes frame;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) frame.insert(frame.end(), {uint8_t(x * 7 + n), uint8_t(y * 5), uint8_t(x ^ y)});
        }
        b.frames.push_back(frame);
    }
    return b.Build();
}

struct Fit {
    const char* name;
    int width, height;
    std::vector<std::string> size;  // the -s option, if any
    uint32_t thumbWidth, thumbHeight;
    friend void PrintTo(const Fit& c, std::ostream* os) { *os << c.name; }
};

class Thumbnail : public ::testing::TestWithParam<Fit> {};

TEST_P(Thumbnail, IsTheFirstFrameAveragedIntoTheBox) {
    const Fit& c = GetParam();
    TempDir dir;
    const Bytes file = TrueColour(c.width, c.height, 2);
    const std::string in = dir.Write("in.yafa", file);
    const std::string out = (dir.path() / "out.png").string();
    std::vector<std::string> args{"thumbnail"};
    args.insert(args.end(), c.size.begin(), c.size.end());
    args.insert(args.end(), {in, out});
    const CommandResult r = Yafa(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Png png = ReadPng(out, false);
    ASSERT_EQ(png.width, c.thumbWidth);
    ASSERT_EQ(png.height, c.thumbHeight);

    PluginFixture plugin;
    YafaAnim* anim = plugin.Open(file);
    const std::vector<uint32_t> frame = plugin.LoadRgb(anim, 0);
    const std::vector<uint32_t> thumb = PngPixels(png);
    // The output pixel at (x, y) against the mean of its source area.
    for (uint32_t y = 0; y < png.height; ++y) {
        for (uint32_t x = 0; x < png.width; ++x) {
            const uint32_t x0 = x * uint32_t(c.width) / png.width, x1 = std::max(x0 + 1, (x + 1) * uint32_t(c.width) / png.width);
            const uint32_t y0 = y * uint32_t(c.height) / png.height, y1 = std::max(y0 + 1, (y + 1) * uint32_t(c.height) / png.height);
            for (int shift : {16, 8, 0}) {
                double sum = 0;
                for (uint32_t sy = y0; sy < y1; ++sy) {
                    for (uint32_t sx = x0; sx < x1; ++sx) sum += frame[sy * uint32_t(c.width) + sx] >> shift & 0xFF;
                }
                const double mean = sum / double((x1 - x0) * (y1 - y0));
                ASSERT_NEAR(double(thumb[y * png.width + x] >> shift & 0xFF), mean, 0.51) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tool, Thumbnail,
    ::testing::Values(Fit{"WideShrunkToTheDefault", 600, 300, {}, 256, 128},
                      Fit{"TallShrunkToSize", 90, 300, {"-s", "100"}, 30, 100},
                      Fit{"SmallKeptAsItIs", 40, 20, {"--size", "64"}, 40, 20},
                      Fit{"ThinKeepsOneRow", 500, 2, {"-s", "50"}, 50, 1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ThumbnailFailure, WritesNothingAndSaysWhy) {
    TempDir dir;
    const Bytes sample = samples::MakeSampleAnimation(samples::Packing::Fast);
    // The first frame's FAST data cut: the header is whole, the frame is not.
    const std::string cut = dir.Write("cut.yafa", Bytes(sample.begin(), sample.begin() + 1400));
    const std::string text = dir.Write("text.yafa", Bytes{'h', 'i', '\n'});
    const std::string out = (dir.path() / "out.png").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"thumbnail", text, out}, kExitRefused, "not an IFF file"},
        {{"thumbnail", cut, out}, kExitRefused, "frame 0 of"},
        {{"thumbnail", "-s", "0", text, out}, kExitUsage, "--size"},
    };
    for (const Case& c : cases) {
        const CommandResult r = Yafa(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
}  // namespace yafa::test

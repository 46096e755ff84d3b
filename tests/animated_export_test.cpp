// yafa export to animated WebP and GIF, read back with libwebp's demuxer and
// giflib's reader and compared with what the plug-in itself delivers.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>

#include "container/yafa_anim.h"
#include "samples/sample_animation.h"
#include "support/hostile_fixtures.h"
#include "support/plugin_fixture.h"
#include "support/png_read.h"
#include "support/run_command.h"
#include "support/yafa_tool.h"
#include "support/temp_dir.h"
#include "testdata/animations.h"

namespace yafa::test {
namespace {

namespace fs = std::filesystem;
using Image = std::vector<uint32_t>;  // 0x00RRGGBB

// A file that cannot be opened comes back as empty Bytes, not as an error, so callers notice it
// through what they parse or compare afterwards.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An animation as a player shows it: whole pictures, each with its duration
// in the format's own unit.
struct Played {
    // Stays false until a reader has got through the file, so every early return leaves a result
    // that ASSERT_TRUE rejects.
    bool ok = false;
    int width = 0, height = 0;
    int loop = -1;  // GIF: the repeat count of the loop block, -1 without one
    // Filled in step with durations: the readers push one entry to each per picture, so index i
    // means the same frame in both.
    std::vector<Image> frames;
    // Milliseconds from ReadWebp, hundredths of a second from ReadGif. Tests must scale one before
    // comparing it with the other or with the plug-in's delays.
    std::vector<int64_t> durations;
};

// The decoder composes partial frames itself and hands out whole canvases, so this reader needs no
// drawing code like ReadGif's. Its timestamps are end times on a common clock, and the durations
// are recovered by subtraction.
Played ReadWebp(const std::string& path) {
    const Bytes bytes = ReadFile(path);
    // WebPData merely points into bytes, which therefore has to outlive the decoder created from
    // it.
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    Played out;
    if (!WebPAnimDecoderOptionsInit(&options)) return out;
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    if (dec == nullptr) return out;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(dec, &info);
    out.width = int(info.canvas_width);
    out.height = int(info.canvas_height);
    out.loop = int(info.loop_count);
    // End time of the previous frame. Timestamps of 1000 and 1080 give durations of 1000 and 80.
    int before = 0;
    while (WebPAnimDecoderHasMoreFrames(dec)) {
        // The decoder owns this buffer and reuses it for the next frame, so the pixels are copied
        // into image before the loop goes on.
        uint8_t* rgba = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec, &rgba, &timestamp)) break;
        Image image(size_t(out.width) * size_t(out.height));
        for (size_t i = 0; i < image.size(); ++i) {
            EXPECT_EQ(rgba[4 * i + 3], 0xFF) << "opaque pixels only";
            image[i] = uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2];
        }
        out.frames.push_back(std::move(image));
        out.durations.push_back(timestamp - before);
        before = timestamp;
    }
    // A decoding error leaves the loop early with fewer pictures than the header announces, and
    // this comparison turns that into a failed read.
    out.ok = out.frames.size() == size_t(info.frame_count);
    WebPAnimDecoderDelete(dec);
    return out;
}

// giflib keeps the loop extension as two neighbouring blocks: the 11-byte application name, then
// three bytes holding the id 1 and a 16-bit count, low byte first. Bytes 1, 2, 0 therefore return
// 2, and 1, 0xFE, 0xFF return 65534. The bound i + 1 keeps the pair inside the array and also
// covers an image with no blocks.
int GifLoopCount(const SavedImage& first) {
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
        const ExtensionBlock& app = first.ExtensionBlocks[i];
        const ExtensionBlock& sub = first.ExtensionBlocks[i + 1];
        if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
            std::equal(app.Bytes, app.Bytes + 11, "NETSCAPE2.0") && sub.ByteCount == 3 && sub.Bytes[0] == 1) {
            return sub.Bytes[1] | sub.Bytes[2] << 8;
        }
    }
    return -1;
}

// Draws every image over the ones before, as the frames ask.
Played ReadGif(const std::string& path) {
    Played out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        out.ok = true;
        out.width = gif->SWidth;
        out.height = gif->SHeight;
        out.loop = GifLoopCount(gif->SavedImages[0]);
        // One canvas lasts through all images, because each may redraw only part of the picture.
        // It starts black, so a spot that no image has painted reads as 0.
        Image canvas(size_t(out.width) * size_t(out.height), 0);
        for (int n = 0; n < gif->ImageCount; ++n) {
            const SavedImage& image = gif->SavedImages[n];
            GraphicsControlBlock gcb{};
            // Zero would name palette index 0 as transparent. NO_TRANSPARENT_COLOR is negative, so
            // no raster index can equal it.
            gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            DGifSavedExtensionToGCB(gif, n, &gcb);
            // The drawing below leaves every image in place for the next one, which is right for
            // this disposal mode alone. Any other mode would need the canvas cleared or restored.
            EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT) << "image " << n;
            const GifImageDesc& d = image.ImageDesc;
            // A table belonging to the image takes precedence over the one shared by the whole
            // file.
            const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
            // Checked before any drawing, since the canvas is indexed below without further bounds
            // checks. The frames collected so far remain in the result, but ok tells the caller
            // not to rely on them.
            if (map == nullptr || d.Left + d.Width > out.width || d.Top + d.Height > out.height || d.Interlace) {
                out.ok = false;
                break;
            }
            for (int y = 0; y < d.Height; ++y) {
                for (int x = 0; x < d.Width; ++x) {
                    const int index = image.RasterBits[y * d.Width + x];
                    // A transparent pixel keeps what earlier images left there; this is how a
                    // frame can store just its changes.
                    if (index == gcb.TransparentColor) continue;
                    // An index past the end of the table marks the whole read as failed, and the
                    // && keeps that verdict for later pixels. The modulo on the next line still
                    // keeps the lookup inside the table.
                    out.ok = out.ok && index < map->ColorCount;
                    const GifColorType c = map->Colors[index % map->ColorCount];
                    canvas[size_t(d.Top + y) * size_t(out.width) + size_t(d.Left + x)] =
                        uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
                }
            }
            // Copied and not moved, because the next image is drawn over this same canvas.
            out.frames.push_back(canvas);
            out.durations.push_back(gcb.DelayTime);
        }
    }
    DGifCloseFile(gif, &error);
    return out;
}

// Runs of one picture with their whole time: what a viewer sees, however the
// file splits it into frames.
std::vector<std::pair<Image, int64_t>> Timeline(const Played& played) {
    std::vector<std::pair<Image, int64_t>> runs;
    for (size_t i = 0; i < played.frames.size(); ++i) {
        if (!runs.empty() && runs.back().first == played.frames[i]) {
            runs.back().second += played.durations[i];
        } else {
            runs.emplace_back(played.frames[i], played.durations[i]);
        }
    }
    return runs;
}

// The plug-in's own frames and delays for a file.
struct Source {
    std::vector<Image> frames;
    std::vector<int64_t> delays;
    bool palette = false;  // palette indices behind the pixels
};

// Gives the reference that exported files are judged by. If the plug-in refuses the file, the
// result has no frames, which is why several tests first assert that frames is not empty.
Source Decode(const Bytes& file) {
    PluginFixture fx;
    YafaAnim* anim = fx.Open(file);
    Source out;
    if (anim == nullptr) return out;
    // HAM has few bits per pixel too, but its pixels can alter the colour to their left and are
    // not plain indices, so it counts as true colour here.
    out.palette = anim->depth <= 8 && (anim->flags & YAFA_FLAG_HAM) == 0;
    for (int32_t i = 0; i < anim->frameCount; ++i) {
        out.frames.push_back(fx.LoadRgb(anim, i));
        out.delays.push_back(GetFrameDelay(anim, i));
    }
    return out;
}

// Hundredths of a second, each frame ending at its exact end time rounded.
std::vector<int64_t> Centiseconds(const std::vector<int64_t>& ms) {
    std::vector<int64_t> out;
    int64_t end = 0, shownUntil = 0;
    for (int64_t d : ms) {
        // Rounding is applied to the end time and not to the single delay, so errors cannot add
        // up. Delays of 4019 ms end at 402, 804, 1206, 1608, 2010 and 2411 hundredths: five frames
        // of 402, then one of 401.
        end += d;
        const int64_t rounded = (end + 5) / 10;
        out.push_back(rounded - shownUntil);
        shownUntil = rounded;
    }
    return out;
}

// 8 x 2 chunky frames that all differ, with the given TTBL.
Bytes SmallAnimation(const std::vector<uint16_t>& delays) {
    writer::YafaBuilder b;
    b.info = {8, 2, 8, 1, uint16_t(delays.size()), 4, 0};
    b.delays = delays;
    // Each entry is a different colour, so frames with different indices also differ on screen.
    // The mask matters for entry 255 alone, whose product is larger than 24 bits.
    for (int i = 0; i < 256; ++i) b.palette.push_back(uint32_t(i * 0x010203) & 0xFFFFFF);
    for (size_t f = 0; f < delays.size(); ++f) {
        Bytes px(16);
        // Frame f uses indices 3f to 3f + 15: 0 to 15 in the first, 3 to 18 in the second. Each
        // pixel changes from frame to frame, so neighbouring frames cannot be merged.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i + f * 3);
        b.frames.push_back(px);
    }
    return b.Build();
}

// Smooth true-colour frames: far more than 256 colours, yet a palette fits well.
Bytes TrueColourAnimation() {
    writer::YafaBuilder b;
    b.info = {64, 48, 24, 2, 3, 4, 0};
    for (int f = 0; f < 3; ++f) {
        Bytes px;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Red depends on x and green on y, so all 3072 pixels of a frame have different
                // colours. Red reaches 252 and green 251; blue passes 255 in the third frame
                // alone, where the cast wraps it to 0 from x + y = 98 on.
                px.insert(px.end(), {uint8_t(x * 4), uint8_t(y * 5 + f * 8), uint8_t((x + y) * 2 + f * 30)});
            }
        }
        b.frames.push_back(px);
    }
    return b.Build();
}

// HAM6 frames: each row starts from a grey, then red, green and blue change in turn.
Bytes Ham6Animation() {
    writer::YafaBuilder b;
    b.info = {64, 48, 6, 2, 2, 4, YAFA_FLAG_HAM};
    // Sixteen greys from 0x000000 to 0xFFFFFF, the colours a HAM6 pixel can name directly.
    for (int i = 0; i < 16; ++i) b.palette.push_back(uint32_t(i * 0x111111));
    for (int f = 0; f < 2; ++f) {
        Bytes px;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // The upper two bits choose the action: 0 takes a palette entry, 1 sets blue, 2
                // red and 3 green, with the other channels held from the left neighbour. The lower
                // four bits are the value, and x / 4 and y / 3 both stop at 15, so they never
                // spill into the action bits. Frame number f enters through blue alone: at x = 63
                // the value is 0x1F in frame 0 and 0x14 in frame 1.
                const int value = x == 0       ? (y / 3) & 15
                                  : x % 3 == 1 ? 0x20 | (x / 4)
                                  : x % 3 == 2 ? 0x30 | (y / 3)
                                               : 0x10 | ((x / 4 + f * 5) & 15);
                px.push_back(uint8_t(value));
            }
        }
        b.frames.push_back(px);
    }
    return b.Build();
}

size_t ColourCount(const Image& image) { return std::set<uint32_t>(image.begin(), image.end()).size(); }

// The largest difference in any one channel, per pixel: its mean and maximum.
struct ColourError {
    double mean = 0;
    int max = 0;
};

// Pictures of different size, or empty ones, get an enormous error, so that they fail every limit
// instead of passing as a perfect match. For a wanted 0x102030 and a received 0x122838 the
// channels differ by 2, 8 and 8, and the pixel counts as 8.
ColourError Compare(const Image& want, const Image& got) {
    ColourError e;
    if (want.size() != got.size() || want.empty()) return ColourError{1e9, 1 << 30};
    double sum = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        int worst = 0;
        for (int shift : {16, 8, 0}) {
            // The casts to int come before the subtraction because an unsigned difference would
            // wrap when the received channel is the brighter one.
            worst = std::max(worst, std::abs(int(want[i] >> shift & 0xFF) - int(got[i] >> shift & 0xFF)));
        }
        sum += worst;
        e.max = std::max(e.max, worst);
    }
    e.mean = sum / double(want.size());
    return e;
}

class AnimatedExport : public ::testing::Test {
protected:
    // Declaration order matters: members are initialised from top to bottom, and sample is written
    // with both dir and sampleBytes.
    TempDir dir;
    Bytes sampleBytes = samples::MakeSampleAnimation();
    std::string sample = dir.Write("sample.yafa", sampleBytes);

    std::string Out(const std::string& name) const { return (dir.path() / name).string(); }
    // Exports file to name with extra arguments; fails the test on any complaint.
    std::string Export(const std::string& file, const std::string& name, std::vector<std::string> extra = {}) const {
        std::vector<std::string> args = {"export", file, "-o", Out(name)};
        args.insert(args.end(), extra.begin(), extra.end());
        const CommandResult r = Yafa(args);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a string. The path is handed back even after a failure.
        EXPECT_EQ(r.status, 0) << r.err;
        // Warnings count as complaints too, so tests that expect one call Yafa directly.
        EXPECT_TRUE(r.err.empty()) << r.err;
        return Out(name);
    }
};

TEST_F(AnimatedExport, WebpHoldsTheSampleExactly) {
    const Played webp = ReadWebp(Export(sample, "sample.webp"));
    ASSERT_TRUE(webp.ok);
    EXPECT_EQ(webp.width, samples::kSampleWidth);
    EXPECT_EQ(webp.height, samples::kSampleHeight);
    EXPECT_EQ(webp.loop, 0) << "loops for ever";
    const auto palette = samples::SamplePalette();
    ASSERT_EQ(webp.frames.size(), size_t(samples::kSampleFrames));
    for (int n = 0; n < samples::kSampleFrames; ++n) {
        EXPECT_EQ(webp.frames[size_t(n)], Expand(samples::SampleFramePixels(n), palette)) << n;
    }
    EXPECT_EQ(webp.durations, Decode(sampleBytes).delays);
    // A fixed number beside the comparison above, so the last delay does not rest on the plug-in's
    // answer alone.
    EXPECT_EQ(webp.durations.back(), 4019);
}

TEST_F(AnimatedExport, GifHoldsTheSampleExactlyInRoundedHundredths) {
    const Played gif = ReadGif(Export(sample, "sample.gif"));
    ASSERT_TRUE(gif.ok);
    EXPECT_EQ(gif.width, samples::kSampleWidth);
    EXPECT_EQ(gif.loop, 0) << "loops for ever";
    const auto palette = samples::SamplePalette();
    ASSERT_EQ(gif.frames.size(), size_t(samples::kSampleFrames));
    for (int n = 0; n < samples::kSampleFrames; ++n) {
        EXPECT_EQ(gif.frames[size_t(n)], Expand(samples::SampleFramePixels(n), palette)) << n;
    }
    // 1000, then 80 ms each, then 4019: the last frame's 401.9 rounds up.
    std::vector<int64_t> want(24, 8);
    want.front() = 100;
    // The 23 frames before it end at 2760 ms and the last one at 6779 ms, which round to 276 and
    // 678 hundredths; the difference is 402.
    want.back() = 402;
    EXPECT_EQ(gif.durations, want);
}

TEST_F(AnimatedExport, RoundingKeepsTheRunningTotalWithinOneHundredth) {
    // 4019 ms frames: rounding each on its own would drift 1 ms per frame.
    const std::vector<uint16_t> delays = {201, 201, 201, 201, 201, 201, 201, 201, 201, 201, 203, 1, 201, 202};
    const Bytes file = SmallAnimation(delays);
    const std::string path = dir.Write("long.yafa", file);
    const Source source = Decode(file);
    const Played gif = ReadGif(Export(path, "long.gif"));
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames, source.frames);
    EXPECT_EQ(gif.durations, Centiseconds(source.delays));
    int64_t exact = 0, stored = 0;
    for (size_t i = 0; i < gif.durations.size(); ++i) {
        exact += source.delays[i];
        stored += gif.durations[i] * 10;
        // Checks the sum after each frame without using Centiseconds. Rounding an end time to the
        // nearest ten milliseconds moves it by at most 5: after six frames 24114 ms are stored as
        // 24110.
        EXPECT_LE(std::abs(stored - exact), 5) << "after frame " << i;
    }
    // Six delays of 4019 ms in a row are enough to make one of 401. If every frame were rounded by
    // itself, they would all be 402.
    EXPECT_NE(std::count(gif.durations.begin(), gif.durations.end(), 401), 0) << "some frame gives back the drift";

    const Played webp = ReadWebp(Export(path, "long.webp"));
    ASSERT_TRUE(webp.ok);
    EXPECT_EQ(webp.frames, source.frames);
    // WebP stores whole milliseconds, so here the delays must match with no rounding at all.
    EXPECT_EQ(webp.durations, source.delays);
}

TEST_F(AnimatedExport, FramesShownForNoTimeAreLeftOut) {
    // Frame 0 has no delay of its own and none before it: 0 ms.
    const Bytes file = SmallAnimation({0, 5, 0});
    const std::string path = dir.Write("zero.yafa", file);
    const Source source = Decode(file);
    // Pins the premise of the test: a 0 entry repeats the delay before it, so the third frame gets
    // the second one's 5 ticks of 20 ms, while the first has nothing to repeat.
    ASSERT_EQ(source.delays, (std::vector<int64_t>{0, 100, 100}));
    const std::vector<Image> shown = {source.frames[1], source.frames[2]};
    const Played webp = ReadWebp(Export(path, "zero.webp"));
    EXPECT_EQ(webp.frames, shown);
    EXPECT_EQ(webp.durations, (std::vector<int64_t>{100, 100}));
    const Played gif = ReadGif(Export(path, "zero.gif"));
    EXPECT_EQ(gif.frames, shown);
    EXPECT_EQ(gif.durations, (std::vector<int64_t>{10, 10}));
}

TEST_F(AnimatedExport, GifSpreadsADelayTooLongForOneFrame) {
    // 65535 ticks of 20 ms: 1310.7 s, twice what one GIF frame can hold.
    const Bytes file = SmallAnimation({65535, 1});
    const std::string path = dir.Write("slow.yafa", file);
    const Source source = Decode(file);
    const Played gif = ReadGif(Export(path, "slow.gif"));
    ASSERT_TRUE(gif.ok);
    // GIF's delay field has 16 bits and ends at 65535. The first picture needs 131070 hundredths,
    // exactly two full frames, and the second picture adds the third.
    EXPECT_EQ(gif.frames.size(), 3u);
    const auto runs = Timeline(gif);
    ASSERT_EQ(runs.size(), 2u);
    // Timeline joins the split frames again, so the viewer must see one picture for the full
    // 131070 hundredths.
    EXPECT_EQ(runs[0], std::make_pair(source.frames[0], int64_t{131070}));
    EXPECT_EQ(runs[1], std::make_pair(source.frames[1], int64_t{2}));
    const Played webp = ReadWebp(Export(path, "slow.webp"));
    // WebP has 24 bits for a duration in milliseconds, so 1310700 fits into a single frame.
    EXPECT_EQ(webp.durations, (std::vector<int64_t>{1310700, 20}));
}

TEST_F(AnimatedExport, LoopOptionSetsHowOftenItPlays) {
    // GIF's loop block counts repeats after the first play, and none means once.
    const struct {
        std::vector<std::string> args;
        // Expected values as the two readers report them. Three plays are stored as 3 in WebP and
        // as 2 repeats in GIF. One play must give -1, no block at all, because a stored 0 would
        // mean for ever.
        int webp, gif;
    } cases[] = {{{}, 0, 0},
                 {{"--loop", "0"}, 0, 0},
                 {{"--loop", "1"}, 1, -1},
                 {{"--loop", "3"}, 3, 2},
                 {{"--loop", "65535"}, 65535, 65534}};
    for (const auto& c : cases) {
        const std::string what = c.args.empty() ? "default" : c.args[1];
        const Played webp = ReadWebp(Export(sample, "loop.webp", c.args));
        EXPECT_EQ(webp.loop, c.webp) << what;
        const Played gif = ReadGif(Export(sample, "loop.gif", c.args));
        EXPECT_EQ(gif.loop, c.gif) << what;
        EXPECT_EQ(gif.frames.size(), size_t(samples::kSampleFrames)) << what;
    }
}

TEST_F(AnimatedExport, FrameListChoosesAndOrdersTheFrames) {
    const auto palette = samples::SamplePalette();
    const std::vector<Image> want = {Expand(samples::SampleFramePixels(23), palette),
                                     Expand(samples::SampleFramePixels(2), palette),
                                     Expand(samples::SampleFramePixels(9), palette)};
    const Played webp = ReadWebp(Export(sample, "some.webp", {"--frames", "23,2,9"}));
    EXPECT_EQ(webp.frames, want);
    // Each delay travels with its frame: the long 4019 ms belongs to frame 23 and now comes first.
    EXPECT_EQ(webp.durations, (std::vector<int64_t>{4019, 80, 80}));
    const Played gif = ReadGif(Export(sample, "some.gif", {"--frames", "23,2,9"}));
    EXPECT_EQ(gif.frames, want);
    EXPECT_EQ(gif.durations, (std::vector<int64_t>{402, 8, 8}));
}

TEST_F(AnimatedExport, ManyColourFramesAreQuantisedWithinBounds) {
    const struct {
        std::string what;
        Bytes file;
    } cases[] = {{"24-bit", TrueColourAnimation()}, {"HAM6", Ham6Animation()}};
    for (const auto& c : cases) {
        const std::string path = dir.Write(c.what + ".yafa", c.file);
        const Source source = Decode(c.file);
        ASSERT_FALSE(source.frames.empty()) << c.what;
        // Without more than 256 colours in each source frame, the GIF writer could store it
        // exactly and the limits below would test nothing.
        for (const Image& frame : source.frames) ASSERT_GT(ColourCount(frame), 256u) << c.what;

        const Played webp = ReadWebp(Export(path, c.what + ".webp"));
        EXPECT_EQ(webp.frames, source.frames) << c.what << ": WebP is lossless";

        const std::string plain = Export(path, c.what + ".gif");
        const std::string dithered = Export(path, c.what + "-dither.gif", {"--dither"});
        EXPECT_NE(ReadFile(plain), ReadFile(dithered)) << c.what << ": --dither changes the pixels";
        for (const std::string& out : {plain, dithered}) {
            const Played gif = ReadGif(out);
            ASSERT_EQ(gif.frames.size(), source.frames.size()) << out;
            EXPECT_EQ(gif.durations, Centiseconds(source.delays)) << out;
            for (size_t i = 0; i < source.frames.size(); ++i) {
                // A GIF image brings at most 256 colours, but transparent pixels let those of
                // earlier images show through. The limit therefore grows with the frame: 256, 512,
                // 768.
                EXPECT_LE(ColourCount(gif.frames[i]), 256u * (i + 1)) << out << " frame " << i;
                const ColourError e = Compare(source.frames[i], gif.frames[i]);
                EXPECT_LT(e.mean, 8.0) << out << " frame " << i;
                // Dithering trades larger errors in single pixels for a better average over an
                // area, so its maximum may be higher while the mean keeps the same limit.
                EXPECT_LE(e.max, out == plain ? 32 : 48) << out << " frame " << i;
            }
        }
    }
}

TEST_F(AnimatedExport, EveryKindOfFrameReadsBackFromEveryFormat) {
    // One of each: palette planar with deltas and frame palettes, chunky
    // deltas, HAM6, HAM8, 15- and 24-bit chunky, the sample in every packing,
    // and frames of more than 256 colours.
    std::vector<NamedAnimation> fixtures;
    for (const std::string& name : FixtureNames()) fixtures.push_back(MakeFixture(name));
    fixtures.push_back({"many-colours-24", TrueColourAnimation()});
    fixtures.push_back({"many-colours-ham6", Ham6Animation()});
    // Colours beyond the first frame's, then back to the first frame's own.
    writer::YafaBuilder back;
    back.info = {8, 2, 8, 1, 3, YAFA_MODE_CHUNKY, 0};
    for (int i = 0; i < 256; ++i) back.palette.push_back(uint32_t(i * 0x010203) & 0xFFFFFF);
    for (int f : {0, 1, 0}) {
        Bytes px(16);
        // The middle frame uses indices 40 to 55 and the outer two 0 to 15, so the second frame
        // needs colours the first did not have and the third goes back to the earlier ones.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i + size_t(f) * 40);
        back.frames.push_back(px);
    }
    fixtures.push_back({"new-colours-then-old", back.Build()});
    for (const NamedAnimation& f : fixtures) {
        const std::string path = dir.Write(f.name + ".yafa", f.file);
        const Source source = Decode(f.file);
        ASSERT_FALSE(source.frames.empty()) << f.name;

        // With no file extension, the output is a folder of numbered PNG files.
        const std::string frames = Export(path, f.name + "-frames");
        for (size_t i = 0; i < source.frames.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%05zu.png", i);
            const Png png = ReadPng((fs::path(frames) / name).string(), false);
            EXPECT_EQ(PngPixels(png), source.frames[i]) << f.name << " frame " << i;
            EXPECT_EQ(png.storedAsPalette, source.palette) << f.name << ": palette images for palette content";
        }
        EXPECT_EQ(ReadWebp(Export(path, f.name + ".webp")).frames, source.frames) << f.name;

        const Played gif = ReadGif(Export(path, f.name + ".gif"));
        ASSERT_TRUE(gif.ok) << f.name;
        ASSERT_EQ(gif.frames.size(), source.frames.size()) << f.name;
        for (size_t i = 0; i < source.frames.size(); ++i) {
            // Up to 256 colours fit into one GIF table, so nothing may be lost. Frames with more
            // have to be reduced and are held to a mean error instead.
            if (ColourCount(source.frames[i]) <= 256) {
                EXPECT_EQ(gif.frames[i], source.frames[i]) << f.name << " frame " << i;
            } else {
                EXPECT_LT(Compare(source.frames[i], gif.frames[i]).mean, 8.0) << f.name << " frame " << i;
            }
        }
    }
}

// A plain GIF of frames that have at most 256 colours in all: every frame
// whole and opaque, in one table.
bool WritePlainGif(const std::string& path, const std::vector<Image>& frames, int width, int height) {
    std::vector<uint32_t> colors;
    for (const Image& f : frames) colors.insert(colors.end(), f.begin(), f.end());
    // Sorting serves twice: unique removes only neighbouring duplicates, and the binary search
    // that finds each pixel's index needs ordered colours.
    std::sort(colors.begin(), colors.end());
    colors.erase(std::unique(colors.begin(), colors.end()), colors.end());
    if (colors.size() > 256) return false;
    // Always 256 entries, padded with black, because giflib accepts only powers of two as table
    // sizes.
    std::vector<GifColorType> entries(256, GifColorType{0, 0, 0});
    for (size_t i = 0; i < colors.size(); ++i) {
        entries[i] = GifColorType{uint8_t(colors[i] >> 16), uint8_t(colors[i] >> 8), uint8_t(colors[i])};
    }
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr) return false;
    // Graphics control extensions belong to GIF89, and the version has to be set before the screen
    // descriptor writes the header.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(256, entries.data());
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
    // EGifPutScreenDesc has made its own copy of the table, so this one can go at once, whether or
    // not the call succeeded.
    GifFreeMapObject(map);
    std::vector<GifPixelType> row(static_cast<size_t>(width));
    for (const Image& f : frames) {
        GraphicsControlBlock gcb{};
        gcb.DelayTime = 8;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const size_t len = EGifGCBToExtension(&gcb, ext);
        // Once ok is false, the short circuit skips all further writing, but the function still
        // runs on to close the file.
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
        for (int y = 0; y < height && ok; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t c = f[size_t(y) * size_t(width) + size_t(x)];
                // The search always finds the exact colour, because the table was collected from
                // these same frames. The position found is the palette index.
                row[size_t(x)] = GifPixelType(std::lower_bound(colors.begin(), colors.end(), c) - colors.begin());
            }
            ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
        }
    }
    // Closing stands on the left of the && so that it runs even after an earlier failure and
    // releases the giflib handle.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

uintmax_t FileSize(const std::string& path) {
    // With an error code, file_size does not throw on a missing file but returns the largest
    // uintmax_t.
    std::error_code ec;
    return fs::file_size(path, ec);
}

// Animations of photographs, small enough for the sanitizer build.
std::vector<NamedAnimation> PhotoAnimations() {
    std::vector<NamedAnimation> out;
    const struct {
        const char* name;
        std::optional<Bytes> (*make)(const std::string&, int, int, int);
    } kinds[] = {{"palette-photo", &testdata::PaletteAnimation},
                 {"pan-24", &testdata::PanAnimation},
                 {"ball-24", &testdata::BallAnimation}};
    for (const auto& k : kinds) {
        // A kind whose photograph is not available is left out, so the list may be shorter than
        // three. Callers that need all of them must check its size.
        if (auto bytes = k.make("Garden", 160, 120, 10)) out.push_back({k.name, std::move(*bytes)});
    }
    return out;
}

TEST_F(AnimatedExport, GifsAreNoLargerThanGifsicleMakesThem) {
    if (RunCommand({"gifsicle", "--version"}).status != 0) GTEST_SKIP() << "gifsicle is not installed";
    std::vector<NamedAnimation> cases = PhotoAnimations();
    ASSERT_EQ(cases.size(), 3u) << "the photographs of mate-backgrounds are missing";
    // Added after the count above, which is meant for the photographs alone.
    cases.insert(cases.begin(), {"sample", sampleBytes});
    for (const NamedAnimation& c : cases) {
        const std::string path = dir.Write(c.name + ".yafa", c.file);
        const Source source = Decode(c.file);
        const std::string ours = Export(path, c.name + ".gif");
        const Played gif = ReadGif(ours);
        ASSERT_EQ(gif.frames.size(), source.frames.size()) << c.name;
        for (size_t i = 0; i < source.frames.size(); ++i) {
            if (source.palette) {
                EXPECT_EQ(gif.frames[i], source.frames[i]) << c.name << " frame " << i;
            } else {
                EXPECT_LT(Compare(source.frames[i], gif.frames[i]).mean, 6.0) << c.name << " frame " << i;
            }
        }
        // Beside gifsicle -O3 of our own file and, for palette frames, of a
        // plain GIF of them. The sample's frames hold no more than ours; on
        // small photographs gifsicle's own compressor gains up to 3 % over
        // giflib's (its choice of pixels, compressed by giflib, comes out
        // larger than ours), which 640 x 480 frames make up for.
        const double allowed = c.name == "sample" ? 1.0 : 1.03;
        const std::string again = Out(c.name + "-again.gif");
        ASSERT_EQ(RunCommand({"gifsicle", "-O3", ours, "-o", again}).status, 0) << c.name;
        EXPECT_LE(double(FileSize(ours)), allowed * double(FileSize(again))) << c.name;
        // The second comparison needs a plain GIF with a single table, which WritePlainGif can
        // make only from at most 256 colours in all.
        if (!source.palette) continue;
        const std::string plain = Out(c.name + "-plain.gif"), optimised = Out(c.name + "-plain-O3.gif");
        ASSERT_TRUE(WritePlainGif(plain, source.frames, gif.width, gif.height)) << c.name;
        ASSERT_EQ(RunCommand({"gifsicle", "-O3", plain, "-o", optimised}).status, 0) << c.name;
        // The size comparison is fair only if gifsicle's file still shows the same pictures.
        EXPECT_EQ(ReadGif(optimised).frames, source.frames) << c.name;
        EXPECT_LE(double(FileSize(ours)), allowed * double(FileSize(optimised))) << c.name;
    }
}

TEST_F(AnimatedExport, ThreadCountChangesNoByte) {
    // Photographs too, whose WebP without exact must still give back every pixel.
    std::vector<NamedAnimation> cases = PhotoAnimations();
    cases.push_back({"sample", sampleBytes});
    cases.push_back({"ham6", Ham6Animation()});
    for (const NamedAnimation& c : cases) {
        const std::string path = dir.Write(c.name + ".yafa", c.file);
        // The last entry is not an extension but the end of a folder name, so its output is
        // compared file by file further down.
        for (const std::string ext : {".gif", ".webp", "-frames"}) {
            const std::string one = Export(path, c.name + "-j1" + ext, {"-j", "1"});
            // The long spelling of the option is used here and the short one above, so both are
            // covered.
            const std::string four = Export(path, c.name + "-j4" + ext, {"--jobs", "4"});
            if (ext == ".webp") {
                EXPECT_EQ(ReadWebp(one).frames, Decode(c.file).frames) << c.name << ": lossless";
            }
            if (ext != "-frames") {
                EXPECT_EQ(ReadFile(one), ReadFile(four)) << c.name << ext;
                continue;
            }
            size_t files = 0;
            for (const auto& e : fs::directory_iterator(one)) {
                EXPECT_EQ(ReadFile(e.path().string()), ReadFile((fs::path(four) / e.path().filename()).string()))
                    << e.path();
                ++files;
            }
            // Guards against an empty folder, for which the loop above would compare nothing and
            // still pass.
            EXPECT_EQ(files, Decode(c.file).frames.size()) << c.name;
        }
    }
}

TEST_F(AnimatedExport, RefusesAtOnceWhatTheFormatCannotHold) {
    // 16384 pixels wide: one past what WebP holds, well within GIF and PNG.
    writer::YafaBuilder wide;
    wide.info = {16384, 1, 1, 1, 1, YAFA_MODE_PLANAR, 0};
    wide.palette = {0x000000, 0xFFFFFF};
    wide.frames = {Bytes(size_t(writer::RowBytes(16384)), 0x5A)};
    const std::string path = dir.Write("wide.yafa", wide.Build());
    const CommandResult r = Yafa({"export", path, "-o", Out("wide.webp")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "yafa: " + path + " is 16384 x 1 pixels; WebP holds at most 16383 x 16383\n");
    // The refusal must come before the output file is created, so nothing half-written is left
    // behind.
    EXPECT_FALSE(fs::exists(Out("wide.webp")));
    const Source source = Decode(wide.Build());
    // The same animation exports to GIF without trouble, which shows that the refusal concerned
    // WebP's limit and not the file.
    EXPECT_EQ(ReadGif(Export(path, "wide.gif")).frames, source.frames);
}

TEST_F(AnimatedExport, RefusesBadFilesAsInfoDoes) {
    writer::YafaBuilder mode5;
    mode5.info = {16, 1, 6, 1, 1, 5, 0};
    mode5.frames = {Bytes(12, 0)};
    // In order: a path that does not exist, a folder, plain text, an IFF file of another type, and
    // an animation whose header names mode 5.
    const std::string files[] = {
        (dir.path() / "nothing.yafa").string(),
        dir.path().string(),
        dir.Write("text.yafa", Bytes(40, 'x')),
        dir.Write("pic.iff", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'}),
        dir.Write("mode5.yafa", mode5.Build()),
    };
    for (const std::string& file : files) {
        const CommandResult info = Yafa({"info", file});
        ASSERT_EQ(info.status, 1) << file;
        // The info command sets the standard, so its own message is first held to exactly one
        // line.
        ASSERT_EQ(std::count(info.err.begin(), info.err.end(), '\n'), 1) << info.err;
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"export", file, "-o", Out("bad.webp")}, {"export", file, "-o", Out("bad.gif")}, {"play", file}}) {
            const CommandResult r = Yafa(args);
            EXPECT_EQ(r.status, 1) << args[0] << " " << args.back();
            EXPECT_EQ(r.err, info.err) << args[0] << " " << args.back();
        }
    }
    EXPECT_FALSE(fs::exists(Out("bad.webp")));
    EXPECT_FALSE(fs::exists(Out("bad.gif")));
}

// The export completes with the broken frame black in its place, names it
// in one warning and ends with status 3, which scripts can tell from a refusal.
TEST_F(AnimatedExport, AFrameThatFailsIsNamedAndShownBlack) {
    writer::YafaBuilder broken;
    broken.info = {16, 1, 1, 1, 3, 0, 0};
    // Neither colour is black, so black in the output can come only from the replacement of the
    // damaged frame.
    broken.palette = {0x102030, 0xF0E0D0};
    // Two bytes hold the 16 one-bit pixels: 0xFF picks the second colour everywhere and 0 the
    // first. The middle frame claims to be packed data with an unknown packer, ABCD.
    broken.frames = {Bytes(2, 0xFF), Bytes{'X', 'P', 'K', 'F', 0, 0, 0, 0, 'A', 'B', 'C', 'D'}, Bytes(2, 0)};
    const std::string path = dir.Write("broken.yafa", broken.Build());
    for (const std::string name : {"broken.webp", "broken.gif"}) {
        const CommandResult r = Yafa({"export", path, "-o", Out(name)});
        EXPECT_EQ(r.status, 3) << name;
        EXPECT_EQ(r.err, "yafa: warning: frame 1 of " + path +
                             " could not be decoded (its XPKF ABCD data are damaged or use an unknown packer) and was "
                             "shown black\n");
        const Played played = name.ends_with(".gif") ? ReadGif(Out(name)) : ReadWebp(Out(name));
        ASSERT_TRUE(played.ok) << name;
        // Runs are compared and not single frames, so the test does not depend on how each format
        // splits the time.
        const auto runs = Timeline(played);
        ASSERT_EQ(runs.size(), 3u) << name;
        EXPECT_EQ(runs[0].first, Image(16, 0xF0E0D0)) << name;
        EXPECT_EQ(runs[1].first, Image(16, 0)) << name;
        EXPECT_EQ(runs[2].first, Image(16, 0x102030)) << name;
    }
    const struct {
        std::vector<std::string> args;
        std::string says;
    } misuse[] = {
        {{"export", sample, "-o", Out("x.gif"), "--indices"}, "--indices is for PNG output"},
        {{"export", sample, "-o", Out("x.webp"), "--loop", "-1"}, "--loop: Value -1 not in range 0 to 65535"},
        {{"export", sample, "-o", Out("x.webp"), "--loop", "65536"}, "--loop: Value 65536 not in range"},
        {{"play", sample, "--zoom", "0"}, "--zoom: Value 0 not in range"},
        {{"export", sample, "-o", Out("x.gif"), "-j", "0"}, "--jobs: Value 0 not in range 1 to 1024"},
    };
    for (const auto& m : misuse) {
        const CommandResult r = Yafa(m.args);
        // Status 2 is for wrong arguments, distinct from 1 for a refused file and 3 for an export
        // with damaged frames.
        EXPECT_EQ(r.status, 2) << m.says;
        EXPECT_NE(r.err.find(m.says), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace yafa::test

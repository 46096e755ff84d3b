// yafa create as users run it: GIF, WebP and PNG inputs made here with their
// own libraries, the output read back through `yafa export` and `yafa info`,
// which go through the plug-in.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/yafa_tool.h"

namespace yafa::test {
namespace {

namespace fs = std::filesystem;
using Image = std::vector<uint32_t>;  // 0x00RRGGBB

// stem, n and extension, e.g. f12.png.
std::string Numbered(const char* stem, int n, const char* extension) {
    // The buffer bounds the name: snprintf cuts a longer one to 63 characters and a terminator
    // instead of running past the end. The tests pass short stems and small numbers, far below
    // that.
    char name[64];
    std::snprintf(name, sizeof name, "%s%d%s", stem, n, extension);
    return name;
}

// Reads in binary so that no byte is translated. A file that cannot be opened comes back as an
// empty vector, which then fails any comparison with the bytes a test expects.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The top byte of each pixel is dropped, so the file is always opaque RGB. The ASSERT in here
// returns from this helper alone: the calling test is marked as failed but goes on.
void WritePng(const std::string& path, const Image& pixels, int width, int height) {
    png_image image;
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call; otherwise it would read uninitialised fields.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb;
    for (uint32_t p : pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    // A row stride of 0 tells libpng that the rows follow each other without padding, which is how
    // the loop above laid them out. The pixels must therefore number width * height.
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) << path;
}

// Any failure gives an empty image, not a test failure of its own, so callers notice it by
// comparing with expected pixels. The result holds no width or height, only the pixels row by row
// from the top, in the same 0x00RRGGBB form that WritePng takes.
Image ReadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // The format asked for has to be set between the two calls: the first fills in what the file
    // holds, and this replaces it so that the second converts to 8-bit RGB. PNG_IMAGE_SIZE below
    // depends on it as well.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    Image out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return out;
}

// A lossless animated WebP of ARGB frames (0xAARRGGBB), frame n starting at
// timesMs[n] and the last ending at the last time.
std::vector<uint8_t> WebpAnimation(int w, int h, const std::vector<std::vector<uint32_t>>& argb,
                                   const std::vector<int>& timesMs) {
    WebPAnimEncoderOptions options;
    EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &options);
    WebPConfig config;
    EXPECT_TRUE(WebPConfigInit(&config));
    // Lossless coding is what lets the tests compare the decoded pixels for equality.
    config.lossless = 1;
    // Without this the encoder may change the colour of fully transparent pixels, since nobody
    // sees it. Such pixels are part of the inputs made here, so their colour is kept as given.
    config.exact = 1;
    for (size_t n = 0; n < argb.size(); ++n) {
        WebPPicture pic;
        EXPECT_TRUE(WebPPictureInit(&pic));
        // Has to be set before WebPPictureAlloc, which looks at it to decide whether to allocate
        // the ARGB plane written below or planes for YUV.
        pic.use_argb = 1;
        pic.width = w;
        pic.height = h;
        EXPECT_TRUE(WebPPictureAlloc(&pic));
        // Row by row, because argb_stride is counted in pixels and may be larger than the width;
        // one copy of the whole frame would then skew the picture.
        for (int y = 0; y < h; ++y) {
            std::copy_n(&argb[n][size_t(y * w)], w, &pic.argb[y * pic.argb_stride]);
        }
        EXPECT_TRUE(WebPAnimEncoderAdd(enc, &pic, timesMs[n], &config));
        WebPPictureFree(&pic);
    }
    WebPData data;
    WebPDataInit(&data);
    // A null picture ends the animation. Its time gives the last real frame its duration, so
    // timesMs needs one entry more than there are frames: {0, 50, 130, 170, 400} with four frames
    // makes durations of 50, 80, 40 and 230 ms.
    EXPECT_TRUE(WebPAnimEncoderAdd(enc, nullptr, timesMs[argb.size()], nullptr));
    EXPECT_TRUE(WebPAnimEncoderAssemble(enc, &data));
    // The assembled bytes belong to the WebPData and go with WebPDataClear, so they are copied out
    // first.
    std::vector<uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);
    return bytes;
}

// Takes its frames by value and changes the copy. The caller's frames keep a zero top byte and can
// still be compared directly with what ReadPng returns.
std::vector<Image> Opaque(std::vector<Image> frames) {
    for (Image& f : frames) {
        for (uint32_t& p : f) p |= 0xFF000000u;
    }
    return frames;
}

// A PNG of any colour type and depth through libpng's full writer, with no
// colour chunks: rows of samples as bytes (16-bit ones big-endian), and a
// palette with its tRNS alphas for palette images.
void WriteRawPng(const std::string& path, int width, int height, int depth, int colorType, const std::vector<uint8_t>& samples,
                 const std::vector<png_color>& palette = {}, const std::vector<uint8_t>& alphas = {}) {
    // The simplified interface used by WritePng offers no choice of depth or colour type, so this
    // one drives the full writer. It writes the samples exactly as passed, without swapping or
    // scaling them.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), depth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette goes before the alphas that refer to it, and both before png_write_info, which
    // puts these chunks in front of the pixel data. Palette entries beyond the end of the alphas
    // count as opaque.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    png_write_info(png, info);
    // The row length comes from the samples, not from depth and colour type. Four 16-bit RGBA
    // pixels in one row are 32 bytes, so 32 / 1 = 32. The height must not be zero and must divide
    // the number of samples evenly.
    const size_t rowBytes = samples.size() / size_t(height);
    for (int y = 0; y < height; ++y) png_write_row(png, &samples[size_t(y) * rowBytes]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// One image of a GIF: its rectangle, colour indices, optional local table.
struct GifImage {
    // The order of the members matters: tests fill this structure by position, as in {16, 0, 16,
    // 16, {}, first, DISPOSE_PREVIOUS, 0, 20}. A new member belongs at the end.
    int left = 0, top = 0, width = 0, height = 0;
    // Row by row, width * height of them, each below the size of the table in use. WriteGif and
    // ComposeGif index by that rule and do not check it.
    std::vector<uint8_t> indices;
    std::vector<uint32_t> local;  // empty: the global table
    int disposal = DISPOSE_DO_NOT;
    int transparent = NO_TRANSPARENT_COLOR;
    // In hundredths of a second, the unit of the GIF format, while the tests compare milliseconds:
    // 10 here is 100 ms there.
    int delayCs = 10;
};

// A GIF colour table has a power of two of entries, and giflib makes no map of another size. The
// size is therefore doubled from 2 until the colours fit, and the rest is filled with black: 40
// colours give 64 entries, 150 give 256. The caller frees the map with GifFreeMapObject.
ColorMapObject* MakeMap(const std::vector<uint32_t>& colors) {
    int size = 2;
    while (size < int(colors.size())) size *= 2;
    std::vector<GifColorType> entries(size_t(size), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colors.size(); ++i) {
        entries[i] = GifColorType{uint8_t(colors[i] >> 16), uint8_t(colors[i] >> 8), uint8_t(colors[i])};
    }
    return GifMakeMapObject(size, entries.data());
}

void WriteGif(const std::string& path, int width, int height, const std::vector<uint32_t>& global,
              const std::vector<GifImage>& images) {
    int error = 0;
    // The false lets giflib overwrite a file that is already there instead of refusing to open it.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    // Asks for the 89a version, the one that defines the graphics control extension written before
    // each image below.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = MakeMap(global);
    ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
    // giflib keeps its own copy of the map it is given, so this one can and must be freed here.
    // The same holds for the local maps further down.
    GifFreeMapObject(map);
    for (const GifImage& im : images) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = im.disposal;
        gcb.DelayTime = im.delayCs;
        gcb.TransparentColor = im.transparent;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        // The control block applies to the image that follows it, so it has to be written before
        // that image's descriptor.
        ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext), GIF_OK);
        ColorMapObject* local = im.local.empty() ? nullptr : MakeMap(im.local);
        ASSERT_EQ(EGifPutImageDesc(gif, im.left, im.top, im.width, im.height, false, local), GIF_OK);
        if (local != nullptr) GifFreeMapObject(local);
        // EGifPutLine takes a pointer to pixels it may modify, while the images are const here, so
        // each row passes through a buffer of its own.
        std::vector<GifPixelType> row(size_t(im.width));
        for (int y = 0; y < im.height; ++y) {
            std::copy_n(im.indices.begin() + std::ptrdiff_t(y) * im.width, im.width, row.begin());
            ASSERT_EQ(EGifPutLine(gif, row.data(), im.width), GIF_OK);
        }
    }
    // Closing writes the trailer and flushes the rest, so its result is checked too: a failure
    // here would leave a file that looks complete to the test and is not.
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

// The plain composition rules, for the expected pictures: each image over the
// canvas, transparent pixels skipped; then its disposal.
std::vector<Image> ComposeGif(int width, int height, const std::vector<uint32_t>& global,
                              const std::vector<GifImage>& images) {
    std::vector<Image> frames;
    // The canvas starts as zero, which is black, and cleared rectangles go back to the same value.
    // Expected pictures show black wherever no image has drawn.
    Image canvas(size_t(width) * size_t(height), 0);
    for (const GifImage& im : images) {
        // Taken before anything is drawn, because DISPOSE_PREVIOUS has to bring back the canvas as
        // it was without this image.
        const Image saved = canvas;
        // A local table replaces the global one entirely for its image; the two are never mixed.
        const auto& table = im.local.empty() ? global : im.local;
        for (int y = 0; y < im.height; ++y) {
            for (int x = 0; x < im.width; ++x) {
                const int v = im.indices[size_t(y * im.width + x)];
                // The image's own coordinates are moved to the canvas. On a canvas 32 wide, the
                // first pixel of an image at left 3, top 2 lands at (2 + 0) * 32 + 3 + 0 = 67.
                // Images must lie inside the canvas, as nothing is clipped.
                if (v != im.transparent) canvas[size_t((im.top + y) * width + im.left + x)] = table[size_t(v)];
            }
        }
        // The frame is kept before the disposal, which is not visible in this frame and only
        // changes what the next image is drawn over.
        frames.push_back(canvas);
        if (im.disposal == DISPOSE_BACKGROUND) {
            for (int y = 0; y < im.height; ++y)
                for (int x = 0; x < im.width; ++x) canvas[size_t((im.top + y) * width + im.left + x)] = 0;
        } else if (im.disposal == DISPOSE_PREVIOUS) {
            canvas = saved;
        }
    }
    return frames;
}

// A 64 x 20 cartoon: a ball over a striped ground moving right, 40 colours.
struct Cartoon {
    int width = 64, height = 20;
    std::vector<uint32_t> palette;
    std::vector<GifImage> images;
    // The same delays as in the images, in milliseconds, for comparison with what `yafa info`
    // reports.
    std::vector<int64_t> delaysMs;
};

Cartoon MakeCartoon() {
    Cartoon c;
    // Each channel stays within a byte: red ends at 39 * 6 = 234, green at 255 - 39 * 5 = 60, and
    // blue is taken modulo 256. Red alone differs from entry to entry, so no two entries are the
    // same colour and a wrong index always shows.
    for (int i = 0; i < 40; ++i) c.palette.push_back(uint32_t(i * 6) << 16 | uint32_t(255 - i * 5) << 8 | uint32_t(i * 37 % 256));
    const int delays[] = {7, 3, 12, 25, 4, 9};
    for (int n = 0; n < 6; ++n) {
        GifImage im;
        im.width = c.width;
        im.height = c.height;
        im.delayCs = delays[n];
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Index ranges tell the parts of the picture apart. The sky takes 0 to 11, one
                // colour a row; the ground 12 to 19, in stripes 4 pixels wide that shift with each
                // row; the ball below takes higher ones.
                int v = y < 12 ? y : 12 + (x / 4 + y) % 8;
                // The centre moves 7 pixels a frame, from x = 10 to x = 45, always at row 8. Since
                // 7 is odd, the changed area starts at a different offset within bytes and longer
                // units from one frame to the next.
                const int dx = x - (10 + 7 * n), dy = y - 8;
                // Inside the circle dx + dy runs from -6 to 6, so adding 10 keeps the operand of %
                // positive and v between 24 and 36. With a radius below 4.5 the ball stays within
                // the 64 x 20 picture in all six frames.
                if (dx * dx + dy * dy < 20) v = 20 + (dx + dy + 10) % 20;
                im.indices.push_back(uint8_t(v));
            }
        }
        c.images.push_back(im);
        c.delaysMs.push_back(delays[n] * 10);
    }
    return c;
}

// What a user would see of a file: the pictures, the delays in milliseconds, and the JSON text of
// `yafa info`, kept for tests that look for other entries in it.
struct Exported {
    std::vector<Image> frames;
    std::vector<int64_t> delays;
    std::string info;
};

// Picks out one array by searching for its key instead of parsing the JSON. It relies on the key
// being written without spaces and on plain numbers separated by commas. Without the key the
// result is empty, which fails the callers' comparisons.
std::vector<int64_t> InfoDelays(const std::string& json) {
    std::vector<int64_t> out;
    const size_t at = json.find("\"delays\":[");
    if (at == std::string::npos) return out;
    // The 10 is the length of the text searched for, quotes, colon and bracket included, so p
    // starts at the first number.
    const char* p = json.c_str() + at + 10;
    while (*p != ']' && *p != 0) {
        out.push_back(std::strtoll(p, const_cast<char**>(&p), 10));
        if (*p == ',') ++p;
    }
    return out;
}

// The animation as the plug-in shows it, through `yafa export` and `yafa info`.
Exported Export(const std::string& file, const fs::path& dir) {
    // Every entry of the directory is read as a frame, so it has to be empty beforehand; callers
    // pass a directory from Fresh. Failures are recorded with EXPECT because a function that
    // returns a value cannot use ASSERT; the frames or delays are then missing and the caller's
    // checks fail too.
    Exported e;
    const CommandResult r = Yafa({"export", file, "-o", dir.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().string());
    // A directory is listed in no particular order. Sorting by name puts the exported pictures in
    // the order of their frames.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) e.frames.push_back(ReadPng(name));
    const CommandResult info = Yafa({"info", file, "--json"});
    EXPECT_EQ(info.status, 0) << info.err;
    e.delays = InfoDelays(info.out);
    e.info = info.out;
    return e;
}

// Shown time never strays from the source's by more than 10 ms.
void ExpectTimingWithin10Ms(const std::vector<int64_t>& source, const std::vector<int64_t>& shown, const std::string& what) {
    // The lengths must agree before the loop, which indexes both lists by the same i.
    ASSERT_EQ(source.size(), shown.size()) << what;
    int64_t a = 0, b = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        // The running sums are compared, not the single delays, so rounding may vary from frame to
        // frame but must not add up. With a source of 70, 30 and shown delays of 80, 20 the sums
        // differ by 10 and then 0, which passes; 80, 40 would differ by 20 after the second frame
        // and fail.
        a += source[i];
        b += shown[i];
        EXPECT_LE(std::llabs(a - b), 10) << what << " after frame " << i;
    }
}

// GoogleTest builds a new fixture for every test, so each test has a directory of its own and
// starts with no files from another.
class Create : public ::testing::Test {
protected:
    TempDir dir;
    std::string Path(const std::string& name) const { return (dir.path() / name).string(); }
    // Removes what an earlier call left under the same name. Without that, the loops that export
    // again and again to "frames" would have Export pick up pictures of the previous round.
    fs::path Fresh(const std::string& name) const {
        const fs::path p = dir.path() / name;
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }
    // Files in the directory other than the ones named: temporary leftovers.
    std::vector<std::string> Leftovers(const std::vector<std::string>& known) const {
        // Looks at the top level only, and directories count as entries, so a test that used Fresh
        // has to name those as well. Names given but not present are no error.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
        }
        return out;
    }
};

// Runs 6 packings, 5 delta settings and 2 modes, 60 files in all, over the same output name, so
// each round also replaces an existing file. The expected pictures come from ComposeGif, which
// shares no code with the tool.
TEST_F(Create, GifRoundTripsInEveryPackingDeltaAndMode) {
    const Cartoon c = MakeCartoon();
    const std::string gif = Path("cartoon.gif");
    WriteGif(gif, c.width, c.height, c.palette, c.images);
    const std::vector<Image> want = ComposeGif(c.width, c.height, c.palette, c.images);
    for (const char* pack : {"stored", "s404", "fast", "nuke", "rake", "smallest"}) {
        for (const char* delta : {"auto", "none", "1", "2", "4"}) {
            for (const char* mode : {"planar", "chunky"}) {
                const std::string what = std::string(pack) + " delta " + delta + " " + mode;
                const std::string out = Path("cartoon.yafa");
                const CommandResult r = Yafa({"create", gif, "-o", out, "--pack", pack, "--delta", delta, "--mode", mode});
                ASSERT_EQ(r.status, 0) << what << ": " << r.err;
                EXPECT_NE(r.out.find("6 frames"), std::string::npos) << r.out;
                // The 40 colours fit a palette of 256, so nothing may be lost and the summary must
                // not print a figure for loss.
                EXPECT_EQ(r.out.find("PSNR"), std::string::npos) << "no colour was reduced: " << r.out;
                const Exported e = Export(out, Fresh("frames"));
                EXPECT_EQ(e.frames, want) << what;
                ExpectTimingWithin10Ms(c.delaysMs, e.delays, what);
                // The summary is checked against the request as well: a delta setting that was
                // ignored would still show the right pictures, and only the wording gives it away.
                if (std::string(delta) == "none") {
                    EXPECT_EQ(r.out.find("deltas"), std::string::npos) << r.out;
                }
                if (std::string(delta) == "2") {
                    EXPECT_NE(r.out.find("2-byte units"), std::string::npos) << r.out;
                }
            }
        }
    }
}

TEST_F(Create, ExportedFramesComeBackIdentical) {
    const Cartoon c = MakeCartoon();
    const std::string gif = Path("cartoon.gif");
    WriteGif(gif, c.width, c.height, c.palette, c.images);
    ASSERT_EQ(Yafa({"create", gif, "-o", Path("x.yafa")}).status, 0);
    const Exported first = Export(Path("x.yafa"), Fresh("d"));
    // PNG files carry no delays, so the cartoon's own are given again in milliseconds. They are
    // the list in MakeCartoon times ten, which is why the delays can be compared with those of the
    // first file.
    const CommandResult again = Yafa({"create", Path("d"), "-o", Path("y.yafa"), "--delays", "70,30,120,250,40,90"});
    ASSERT_EQ(again.status, 0) << again.err;
    const Exported second = Export(Path("y.yafa"), Fresh("e"));
    EXPECT_EQ(second.frames, first.frames);
    EXPECT_EQ(second.delays, first.delays);
    // And a YAFA file repacked as it is.
    const CommandResult repack = Yafa({"create", Path("y.yafa"), "-o", Path("z.yafa"), "--pack", "rake"});
    // This time no delays are given: they have to come from the YAFA source, as the comparison
    // with the first export shows.
    ASSERT_EQ(repack.status, 0) << repack.err;
    const Exported third = Export(Path("z.yafa"), Fresh("f"));
    EXPECT_EQ(third.frames, first.frames);
    EXPECT_EQ(third.delays, first.delays);
    EXPECT_NE(third.info.find("\"packer\":\"RAKE\""), std::string::npos) << third.info;
}

TEST_F(Create, GifDisposalTransparencyAndLocalTablesKeepEveryColour) {
    // 32 x 16: a full first image of 150 colours, then rectangles that
    // dispose in every way, transparent pixels, and two local tables of 100
    // colours each: 350 colours in all, at most 250 in any frame.
    const int w = 32, h = 16;
    std::vector<uint32_t> global;
    // Red counts from 0 to 149 and blue stays at 7, so these colours differ from each other and
    // from those of both local tables.
    for (int i = 0; i < 150; ++i) global.push_back(uint32_t(i) << 16 | uint32_t(200 - i) << 8 | 7);
    std::vector<GifImage> images;
    GifImage base;
    base.width = w;
    base.height = h;
    for (int i = 0; i < w * h; ++i) base.indices.push_back(uint8_t(i % 150));
    images.push_back(base);
    // A 4 x 3 rectangle at (3, 2) whose pixel 5, the second of its second row, is transparent and
    // shows the base image. Its disposal then clears the whole rectangle to black, that pixel
    // included. Neither later image covers the area, so the black stays visible in both of the
    // frames that follow.
    GifImage box{3, 2, 4, 3, std::vector<uint8_t>(12, 5), {}, DISPOSE_BACKGROUND, NO_TRANSPARENT_COLOR, 10};
    box.indices[5] = 9;
    box.transparent = 9;
    images.push_back(box);
    std::vector<uint32_t> first, second;
    for (int i = 0; i < 100; ++i) first.push_back(uint32_t(i * 2) | 0xAA0000u);
    for (int i = 0; i < 100; ++i) second.push_back(uint32_t(i) | 0x00BB00u);
    // Covers the right half. As its disposal is DISPOSE_PREVIOUS, none of its colours may be left
    // in the last frame, where the upper right quarter shows the base image again.
    GifImage patch{16, 0, 16, 16, {}, first, DISPOSE_PREVIOUS, 0, 20};
    // Every seventh pixel is index 0, the transparent one; the others cycle through 1 to 99, so
    // the image lets the base show through in a scattered pattern.
    for (int i = 0; i < 256; ++i) patch.indices.push_back(uint8_t(i % 7 == 0 ? 0 : 1 + i % 99));
    images.push_back(patch);
    // The lower half, 32 x 8 = 256 pixels, drawn without transparency with the second local table.
    GifImage after{0, 8, 32, 8, {}, second, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 30};
    for (int i = 0; i < 256; ++i) after.indices.push_back(uint8_t(i % 100));
    images.push_back(after);
    const std::string gif = Path("disposal.gif");
    WriteGif(gif, w, h, global, images);
    const std::vector<Image> want = ComposeGif(w, h, global, images);

    for (const char* mode : {"planar", "chunky"}) {
        const CommandResult r = Yafa({"create", gif, "-o", Path("d.yafa"), "--mode", mode, "--exact"});
        ASSERT_EQ(r.status, 0) << r.err;
        // All the colours together are more than one palette of 256 can hold, while each frame
        // alone fits. Keeping every colour, as --exact demands, thus takes palettes that change
        // between frames.
        EXPECT_NE(r.out.find("frame palettes"), std::string::npos) << r.out;
        const Exported e = Export(Path("d.yafa"), Fresh("frames"));
        EXPECT_EQ(e.frames, want) << mode;
        EXPECT_EQ(e.delays, (std::vector<int64_t>{100, 100, 200, 300}));
    }
}

TEST_F(Create, WebpRoundTrips) {
    const int w = 48, h = 24;
    std::vector<Image> want;
    for (int n = 0; n < 4; ++n) {
        Image frame;
        for (int y = 0; y < h; ++y) {
            // Two steps of 0 to 3 make 16 colours without a carry between channels: the largest
            // sum is 3 * 0x402010 + 3 * 0x30 = 0xC060C0. The stripes move 3 pixels to the left
            // with each frame.
            for (int x = 0; x < w; ++x) frame.push_back(((x + n * 3) / 5 % 4) * 0x402010u + uint32_t(y / 6) * 0x000030u);
        }
        want.push_back(frame);
    }
    const std::string webp = dir.Write("anim.webp", WebpAnimation(w, h, Opaque(want), {0, 50, 130, 170, 400}));

    for (const char* delta : {"auto", "none", "1", "2"}) {
        const CommandResult r = Yafa({"create", webp, "-o", Path("w.yafa"), "--delta", delta});
        ASSERT_EQ(r.status, 0) << r.err;
        const Exported e = Export(Path("w.yafa"), Fresh("frames"));
        EXPECT_EQ(e.frames, want) << delta;
        // These are the differences between the times given to the encoder above: 50 - 0, 130 -
        // 50, 170 - 130 and 400 - 170.
        ExpectTimingWithin10Ms({50, 80, 40, 230}, e.delays, delta);
    }
}

TEST_F(Create, ColourKindsShowWhatTheyPromise) {
    // Smooth true colour, 2,560 colours a frame.
    const int w = 64, h = 40;
    for (int n = 0; n < 3; ++n) {
        Image px;
        // Red ends at 63 * 4 = 252, green at 39 * 6 + 2 = 236 and blue at 102 * 2 = 204, so no
        // channel runs into the next. Red tells x and green tells y, which makes all 64 * 40
        // pixels of a frame different.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px.push_back(uint32_t(x * 4) << 16 | uint32_t(y * 6 + n) << 8 | uint32_t((x + y) * 2));
        WritePng(Path(Numbered("t", n, ".png")), px, w, h);
    }
    const std::vector<std::string> inputs = {Path("t0.png"), Path("t1.png"), Path("t2.png")};
    // Each case names the words expected in the summary and whether a PSNR has to appear, which it
    // does when colours were reduced. The rgb24 case has to remain the last one: the check at the
    // end of the test exports the file it leaves behind.
    const struct {
        std::vector<std::string> args;
        std::string says;
        bool psnr;
    } cases[] = {
        {{}, "256 colours", true},          {{"--colors", "16", "--mode", "planar"}, "16 colours, 4 planes", true},
        {{"--colors", "ham6"}, "HAM6", true}, {{"--colors", "ham8"}, "HAM8", true},
        {{"--colors", "rgb15"}, "15-bit", true}, {{"--colors", "200", "--dither"}, "200 colours", true},
        {{"--colors", "rgb24"}, "24-bit", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"create"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"-o", Path("k.yafa")});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult r = Yafa(args);
        ASSERT_EQ(r.status, 0) << c.says << ": " << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("PSNR") != std::string::npos, c.psnr) << r.out;
    }
    // The threads change no byte.
    for (const char* colors : {"auto", "ham6"}) {
        for (const char* jobs : {"1", "4"}) {
            // Each output goes to a file of its own, one made with a single job and one with four,
            // and the two are compared byte by byte. A result that depended on which thread
            // finishes first would differ here.
            const std::string out = Path(std::string(jobs) == "1" ? "one.yafa" : "many.yafa");
            ASSERT_EQ(Yafa({"create", inputs[0], inputs[1], inputs[2], "--colors", colors, "-j", jobs, "-o", out}).status, 0);
        }
        EXPECT_EQ(ReadFile(Path("one.yafa")), ReadFile(Path("many.yafa"))) << colors;
    }
    // 24-bit, the last, keeps every pixel.
    const Exported e = Export(Path("k.yafa"), Fresh("frames"));
    ASSERT_EQ(e.frames.size(), 3u);
    EXPECT_EQ(e.frames[1], ReadPng(Path("t1.png")));
}

TEST_F(Create, YafaSourcesOfManyColoursKeepTheirKind) {
    // Smooth colour everywhere: HAM shows it in far more than 256 colours.
    Image px;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 160; ++x) px.push_back(uint32_t(x * 3 / 2) << 16 | uint32_t(y * 2) << 8 | uint32_t(x + y));
    WritePng(Path("smooth.png"), px, 160, 128);
    for (const auto& [colors, says] : {std::pair<std::string, std::string>{"rgb15", "15-bit"}, {"ham8", "HAM8"}}) {
        ASSERT_EQ(Yafa({"create", Path("smooth.png"), "-o", Path("a.yafa"), "--colors", colors}).status, 0);
        // No --colors here: the kind has to be taken from the YAFA source, not chosen anew from
        // the pixels.
        const CommandResult r = Yafa({"create", Path("a.yafa"), "-o", Path("b.yafa")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
        if (colors == "rgb15") {
            // Already 15-bit: nothing to reduce, every pixel as it was.
            EXPECT_EQ(r.out.find("PSNR"), std::string::npos) << r.out;
            EXPECT_EQ(Export(Path("b.yafa"), Fresh("b")).frames, Export(Path("a.yafa"), Fresh("a")).frames);
        }
    }
}

TEST_F(Create, StoredFramesNeverLookPacked) {
    // 24-bit frames whose first bytes spell a packed frame's tag: stored as
    // they are, the plug-in would unpack them.
    for (const uint32_t first : {0x58504Bu, 0x533430u}) {
        // The picture's first four bytes are what matters. 0x58504B followed by 0x460102 starts
        // with 58 50 4B 46, the ASCII letters XPKF, and the other pair with 53 34 30 34, S404. In
        // 24-bit colour the pixels go into the frame as they are, so the tag would stand at its
        // start.
        const uint32_t second = first == 0x58504Bu ? 0x460102u : 0x340102u;
        WritePng(Path("tag.png"), Image{first, second, 0x010203u, 0x040506u}, 4, 1);
        const CommandResult r = Yafa({"create", Path("tag.png"), "-o", Path("tag.yafa"), "--colors", "rgb24", "--pack", "stored"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Exported e = Export(Path("tag.yafa"), Fresh("frames"));
        ASSERT_EQ(e.frames.size(), 1u);
        EXPECT_EQ(e.frames[0], ReadPng(Path("tag.png")));
        // Although "stored" was asked for, the frame has to be wrapped in a container. Unpacking
        // that gives back the pixels, tag and all.
        EXPECT_NE(e.info.find("\"storage\":\"XPKF\""), std::string::npos) << e.info;
    }
}

TEST_F(Create, TimingNeverDriftsMoreThan10Ms) {
    // 240 frames of odd delays, a few past 4 s where the plug-in's
    // read-back rounds down; a 2 x 2 frame each.
    std::string list;
    std::vector<int64_t> source;
    const fs::path frames = Fresh("frames");
    for (int i = 0; i < 240; ++i) {
        // Frames 7, 57, 107, 157 and 207 get 4026 to 4226 ms. The others stay between 21 and 270
        // ms, and as 37 shares no factor with 250 their values hardly ever repeat, so rounding
        // errors fall differently each time.
        const int64_t ms = i % 50 == 7 ? 4019 + i : 21 + (i * 37) % 250;
        source.push_back(ms);
        if (i > 0) list += ',';
        list += std::to_string(ms);
        WritePng((frames / Numbered("f", i, ".png")).string(), Image(4, uint32_t(i % 7) * 0x102030u), 2, 2);
    }
    const CommandResult r = Yafa({"create", frames.string(), "-o", Path("t.yafa"), "--delays", list});
    ASSERT_EQ(r.status, 0) << r.err;
    const CommandResult info = Yafa({"info", Path("t.yafa"), "--json"});
    ExpectTimingWithin10Ms(source, InfoDelays(info.out), "odd delays");

    // The same delay everywhere needs no table.
    ASSERT_EQ(Yafa({"create", frames.string(), "-o", Path("u.yafa"), "--delay", "60"}).status, 0);
    const auto bytes = ReadFile(Path("u.yafa"));
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("TTBL"), std::begin("TTBL") + 4), bytes.end());
    // Even where the file holds one delay for all frames, `yafa info` has to list it for each of
    // the 240.
    EXPECT_EQ(InfoDelays(Yafa({"info", Path("u.yafa"), "--json"}).out), std::vector<int64_t>(240, 60));
}

TEST_F(Create, PngFramesInNaturalOrderAndFitted) {
    const fs::path frames = Fresh("frames");
    // frame10 after frame9, not after frame1.
    for (int i : {1, 9, 10, 2}) {
        // The colour carries the number of the file, so a frame in the wrong place is recognised
        // by its pixels. The files are also written out of order, which keeps the order of
        // creation from passing for the right one.
        WritePng((frames / Numbered("frame", i, ".png")).string(), Image(6, uint32_t(i) * 0x010101u), 3, 2);
    }
    ASSERT_EQ(Yafa({"create", frames.string(), "-o", Path("n.yafa")}).status, 0);
    const Exported e = Export(Path("n.yafa"), Fresh("out"));
    ASSERT_EQ(e.frames.size(), 4u);
    // In natural order the files are 1, 2, 9 and 10, so index 2 is frame 9 and index 3 is frame
    // 10. Sorting by character would put 10 second.
    EXPECT_EQ(e.frames[2], Image(6, 0x090909u));
    EXPECT_EQ(e.frames[3], Image(6, 0x0A0A0Au));
    EXPECT_EQ(e.delays, std::vector<int64_t>(4, 100)) << "PNG frames default to 100 ms";
    // So does a still GIF, which has no delay of its own.
    WriteGif(Path("still.gif"), 2, 2, {0x123456u, 0x654321u},
             {GifImage{0, 0, 2, 2, {0, 1, 1, 0}, {}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0}});
    const CommandResult still = Yafa({"create", Path("still.gif"), "-o", Path("still.yafa")});
    ASSERT_EQ(still.status, 0) << still.err;
    EXPECT_TRUE(still.err.empty()) << still.err;
    EXPECT_EQ(Export(Path("still.yafa"), Fresh("still")).delays, std::vector<int64_t>{100});

    // Files named one by one, as a shell's pattern gives them, come in the same order.
    ASSERT_EQ(Yafa({"create", (frames / "frame1.png").string(), (frames / "frame10.png").string(),
                    (frames / "frame2.png").string(), (frames / "frame9.png").string(), "-o", Path("g.yafa")})
                  .status,
              0);
    // The names above are in the order a shell gives, 1, 10, 2, 9. Equal frames show that named
    // files are sorted by number just as those of a directory are.
    EXPECT_EQ(Export(Path("g.yafa"), Fresh("globbed")).frames, e.frames);

    // The z puts this file after frame1.png, so the 3 x 2 picture comes first and sets the size.
    // The larger white picture has to shrink to those 6 pixels and, being of one colour, stays
    // white however it is scaled.
    WritePng(Path("zbig.png"), Image(20, 0xFFFFFFu), 5, 4);
    const CommandResult fit = Yafa({"create", (frames / "frame1.png").string(), Path("zbig.png"), "-o", Path("f.yafa"), "--fit"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    EXPECT_NE(fit.err.find("big.png (5 x 4)"), std::string::npos) << fit.err;
    const Exported f = Export(Path("f.yafa"), Fresh("fitted"));
    EXPECT_EQ(f.frames[1], Image(6, 0xFFFFFFu));
}

TEST_F(Create, RefusesWithOneLineAndLeavesNoFile) {
    const Cartoon c = MakeCartoon();
    const std::string gif = Path("cartoon.gif");
    WriteGif(gif, c.width, c.height, c.palette, c.images);
    // 40 pixels wide: long units reach 32 of a planar row, and the right edge
    // changes in the frames between.
    Image a(40 * 2, 0x101010u), b = a;
    // Only the last pixel of the first row differs. Units of 4 bytes cover 32 of the 40 pixels of
    // a planar row, so they end before x = 39 and cannot carry the change.
    b[39] = 0xFFFFFFu;
    WritePng(Path("a.png"), a, 40, 2);
    WritePng(Path("e2.png"), b, 40, 2);
    WritePng(Path("e3.png"), b, 40, 2);
    WritePng(Path("e4.png"), a, 40, 2);
    WritePng(Path("small.png"), Image(4, 0), 2, 2);
    WritePng(Path("wide.png"), Image(65536, 0), 65536, 1);
    // A screen of 65535 x 65535 with a single pixel of data: the file is tiny, so the refusal has
    // to come from the size it declares.
    WriteGif(Path("huge.gif"), 65535, 65535, c.palette, {GifImage{0, 0, 1, 1, {0}, {}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 10}});
    // Serves twice: as an input of no known format, and as a plug-in that cannot be loaded.
    const std::string text = dir.Write("notes.txt", std::vector<uint8_t>(40, 'x'));
    // The output exists beforehand with known content. Every refused command is pointed at it,
    // which shows that a failure neither truncates nor removes what was there.
    const std::string out = dir.Write("keep.yafa", std::vector<uint8_t>{'o', 'l', 'd'});
    const struct {
        std::string what;
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {"missing", {Path("none.gif")}, "cannot open"},
        {"unknown", {text}, "is not a GIF, WebP, PNG or YAFA file"},
        {"damaged GIF", {dir.Write("bad.gif", std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 1})}, "cannot read"},
        {"sizes differ", {Path("a.png"), Path("small.png")}, "--fit"},
        {"exact", {gif, "--colors", "16", "--exact"}, "--exact"},
        {"too wide", {Path("wide.png")}, "larger than the plug-in accepts"},
        {"too large", {Path("huge.gif")}, "larger than the plug-in accepts"},
        {"HAM6 chunky deltas", {gif, "--colors", "ham6", "--mode", "chunky", "--delta", "1"}, "HAM6"},
        {"unreachable edge",
         {Path("a.png"), Path("e2.png"), Path("e3.png"), Path("e4.png"), "--delta", "4", "--mode", "planar"},
         "do not reach"},
        {"no plug-in", {gif, "--plugin", text}, "check failed"},
    };
    for (const auto& c2 : cases) {
        std::vector<std::string> args = {"create"};
        args.insert(args.end(), c2.args.begin(), c2.args.end());
        args.insert(args.end(), {"-o", out});
        const CommandResult r = Yafa(args);
        EXPECT_EQ(r.status, 1) << c2.what;
        EXPECT_NE(r.err.find(c2.says), std::string::npos) << c2.what << ": " << r.err;
        // Counting line ends tells both sides: an empty message has none, and a message followed
        // by further complaints has more than one.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c2.what << ": " << r.err;
        EXPECT_EQ(ReadFile(out), (std::vector<uint8_t>{'o', 'l', 'd'})) << c2.what;
    }
    // Everything the test itself wrote is named here, bad.gif included, which is written while the
    // table of cases is built. Whatever remains is a temporary file that some refused command did
    // not remove.
    EXPECT_EQ(Leftovers({"cartoon.gif", "a.png", "e2.png", "e3.png", "e4.png", "small.png", "wide.png", "huge.gif",
                         "notes.txt", "keep.yafa", "bad.gif"}),
              std::vector<std::string>{});
    // Without the check the plug-in is not needed.
    const CommandResult unchecked = Yafa({"create", gif, "-o", out, "--plugin", text, "--no-verify"});
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;
    // Skipping the check must not change the result, so the file is read back and compared all the
    // same.
    EXPECT_EQ(Export(out, Fresh("unchecked")).frames, ComposeGif(c.width, c.height, c.palette, c.images));
    // Auto picks a unit that reaches every change.
    const CommandResult ok = Yafa({"create", Path("a.png"), Path("e2.png"), Path("e3.png"), Path("e4.png"), "-o", Path("e.yafa")});
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// An option the chosen colour kind has no use for is a wrong command line
// (status 2, one line, no file), never silently ignored.
TEST_F(Create, OptionsTheColourKindCannotUseAreRefused) {
    // A smooth picture of 32 * 24 = 768 different colours, more than a palette holds, so that
    // reducing it to a palette or to HAM loses something and dithering has an effect.
    Image px;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) px.push_back(uint32_t(x * 8) << 16 | uint32_t(y * 10) << 8 | uint32_t(x + y * 4));
    WritePng(Path("smooth.png"), px, 32, 24);
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--colors", "16", "--effort", "3"}, "--effort is for HAM"},
        {{"--effort", "9"}, "--effort is for HAM"},
        {{"--colors", "rgb24", "--dither"}, "--dither is for palettes and HAM"},
        {{"--colors", "rgb15", "--dither", "--mode", "chunky"}, "--dither is for palettes and HAM"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"create", Path("smooth.png"), "-o", Path("o.yafa")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult r = Yafa(args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // All cases write to the same name, so nothing may be there after any of them.
        EXPECT_FALSE(std::filesystem::exists(Path("o.yafa"))) << c.says;
    }
    // What the kinds do use: dithered HAM shows other pixels than plain HAM,
    // and --effort with --colors auto is taken when the source is HAM.
    for (const char* colors : {"ham6", "ham8"}) {
        ASSERT_EQ(Yafa({"create", Path("smooth.png"), "-o", Path("plain.yafa"), "--colors", colors}).status, 0);
        const CommandResult d = Yafa({"create", Path("smooth.png"), "-o", Path("dithered.yafa"), "--colors", colors, "--dither"});
        ASSERT_EQ(d.status, 0) << d.err;
        EXPECT_NE(d.out.find("PSNR"), std::string::npos) << d.out;
        EXPECT_NE(Export(Path("plain.yafa"), Fresh("plain")).frames, Export(Path("dithered.yafa"), Fresh("dithered")).frames)
            << colors;
    }
    // The loop above leaves the HAM8 version in plain.yafa, so under the default of --colors the
    // kind is HAM and --effort has a use.
    const CommandResult again = Yafa({"create", Path("plain.yafa"), "-o", Path("again.yafa"), "--effort", "2"});
    EXPECT_EQ(again.status, 0) << again.err;
    // A 24-bit source keeps its colours under --colors auto: nothing to dither.
    ASSERT_EQ(Yafa({"create", Path("smooth.png"), "-o", Path("rgb.yafa"), "--colors", "rgb24"}).status, 0);
    const CommandResult kept = Yafa({"create", Path("rgb.yafa"), "-o", Path("o.yafa"), "--dither"});
    EXPECT_EQ(kept.status, 2) << kept.err;
    EXPECT_NE(kept.err.find("--dither is for palettes and HAM"), std::string::npos) << kept.err;
}

TEST_F(Create, DamagedInputsAreRefusedNeverCrashedOn) {
    const Cartoon c = MakeCartoon();
    WriteGif(Path("good.gif"), c.width, c.height, c.palette, c.images);
    WritePng(Path("good.png"), Image(12 * 8, 0x336699u), 12, 8);
    ASSERT_EQ(Yafa({"create", Path("good.gif"), "-o", Path("good.yafa"), "--pack", "nuke"}).status, 0);
    // The seed is fixed and the sequence of std::mt19937 is set by the standard, so the damage is
    // the same on every run and a failure can be repeated by its name and round.
    std::mt19937 rng(3);
    for (const std::string name : {"good.gif", "good.png", "good.yafa"}) {
        const std::vector<uint8_t> good = ReadFile(Path(name));
        for (int round = 0; round < 12; ++round) {
            std::vector<uint8_t> bad = good;
            // Even rounds cut the file at a random length, which may be zero. Odd rounds change
            // bytes in place but spare the first 16, so the file is still recognised by its start
            // and the damage reaches the decoder.
            if (round % 2 == 0) {
                bad.resize(size_t(rng() % good.size()));
            } else {
                // XOR with a value from 1 to 255 always changes the byte it hits. The files must
                // be longer than 16 bytes, or the modulus would be zero.
                for (int k = 0; k < 4; ++k) bad[16 + rng() % (bad.size() - 16)] ^= uint8_t(1 + rng() % 255);
            }
            const std::string path = dir.Write("bad_" + name, bad);
            const CommandResult r = Yafa({"create", path, "-o", Path("out.yafa")});
            // Damage may go unnoticed, be refused with one line, or leave something to use along
            // with a warning. What is ruled out is every other status, such as that of a crash.
            EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 3) << name << " round " << round << ": " << r.err;
            if (r.status == 1) {
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            }
            if (r.status == 3) {
                EXPECT_NE(r.err.find("yafa: warning: "), std::string::npos) << r.err;
            }
        }
    }
}

TEST_F(Create, InterruptedLeavesNothingBehind) {
    // Enough true-colour frames to keep the quantiser busy for a while.
    const fs::path frames = Fresh("frames");
    for (int n = 0; n < 40; ++n) {
        Image px;
        // The product wraps at 32 bits, and the shift keeps its upper 24, a valid 0x00RRGGBB.
        // Neighbouring pixels get unrelated colours, which gives the conversion to HAM8 much to
        // do.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 320; ++x) px.push_back(uint32_t((x * 7 + n) ^ (y * 3)) * 2654435761u >> 8);
        WritePng((frames / Numbered("f", n, ".png")).string(), px, 320, 256);
    }
    const std::string out = Path("big.yafa");
    // Started by hand and not through Yafa(), because the test needs the process id to send a
    // signal while the tool is still running.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(YAFA_TOOL_PATH, YAFA_TOOL_PATH, "create", frames.c_str(), "-o", out.c_str(), "--colors", "ham8",
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child at once, without running the exit
        // handlers or flushing the buffers it copied from the test process.
        _exit(127);
    }
    // Wait for the temporary file, then interrupt.
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) {
        // rfind with position 0 tests whether the name starts with the prefix. The temporary file
        // lies beside the output, hidden by its leading dot, with a suffix that is not known here.
        for (const auto& e : fs::directory_iterator(dir.path())) seen = seen || e.path().filename().string().rfind(".big.yafa.", 0) == 0;
        // With a sleep of 1 ms in each of at most 2000 rounds, a tool that never creates the file
        // fails the test after a few seconds instead of hanging it.
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(seen);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The tool has to die of the signal itself, not exit with a status of its own, so that a shell
    // or script which started it can see that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(Leftovers({"frames"}), std::vector<std::string>{});
}

// A GIF as its bytes, for files no encoder would make: a screen of any size
// and 1 x 1 images (or images of any size with a few pixels of data), with
// or without the trailer.
std::vector<uint8_t> RawGif(int screenW, int screenH, int images, bool trailer, int imageW = 1, int imageH = 1) {
    // Appends a 16-bit value with the low byte first, as GIF stores its sizes: 4096 becomes 00 10.
    auto word = [](std::vector<uint8_t>& b, int v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
    word(b, screenW);
    word(b, screenH);
    b.insert(b.end(), {0x80, 0, 0, 0x20, 0x40, 0x60, 0xFF, 0xFF, 0xFF});
    for (int i = 0; i < images; ++i) {
        b.insert(b.end(), {0x21, 0xF9, 4, 0, 5, 0, 0, 0, 0x2C});
        // Images sit one column further right each time and start again at the left edge, so a 1 x
        // 1 image is always on the screen however many there are.
        word(b, i % screenW);
        word(b, 0);
        word(b, imageW);
        word(b, imageH);
        // One pixel of colour 1, then the end code: LZW of 2-bit codes.
        b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0});
    }
    if (trailer) b.push_back(';');
    return b;
}

// Least significant byte first, and only as many as asked for: 8191 in 3 bytes is FF 1F 00. At
// most 8 bytes make sense, as the shift must stay below 64.
void PutLittle(std::vector<uint8_t>& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// An animated WebP of a width x height canvas and `frames` frames of one
// pixel, put together chunk by chunk around a 1 x 1 lossless picture.
std::vector<uint8_t> RawWebp(uint32_t width, uint32_t height, int frames) {
    const uint8_t pixel[4] = {10, 20, 30, 255};
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(pixel, 1, 1, 4, &encoded);
    const std::vector<uint8_t> still(encoded, encoded + size);
    WebPFree(encoded);
    // Drops the 12 bytes of the RIFF header, which are two tags and a size of 4 bytes each. Only
    // the inner chunk can be placed inside an animation frame.
    const std::vector<uint8_t> bitstream(still.begin() + 12, still.end());  // its VP8L chunk
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0, 0, 0};
    // WebP stores a canvas side less one, so 8192 is written as 8191. A side of 0 would wrap round
    // and must not be passed.
    PutLittle(b, width - 1, 3);
    PutLittle(b, height - 1, 3);
    b.insert(b.end(), {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    for (int n = 0; n < frames; ++n) {
        b.insert(b.end(), {'A', 'N', 'M', 'F'});
        // The payload of a frame is its 16 bytes of header, written below as 6 + 6 + 3 + 1, and
        // then the picture's chunk.
        PutLittle(b, uint32_t(16 + bitstream.size()), 4);
        PutLittle(b, 0, 6);  // at the top left corner
        PutLittle(b, 0, 6);  // 1 x 1
        PutLittle(b, 100, 3);
        b.push_back(0);
        b.insert(b.end(), bitstream.begin(), bitstream.end());
    }
    // The RIFF size leaves out the first 8 bytes, the tag and the size itself. It is known only
    // now that all frames are in place, so it replaces the four zeros written at the start.
    const auto riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    return b;
}

TEST_F(Create, TinyFilesOfHugeCanvasesAreRefusedAtOnceOrStayWithinTheLimit) {
    // The caps on memory show when a refusal comes, not just that it does. One 4096 x 4096 canvas
    // at 4 bytes a pixel is 65536 KB, already the 64 * 1024 allowed, so the tool has to refuse
    // before it fills even one. The last field is in KB, like the peak that is measured.
    const struct {
        std::string what;
        std::vector<uint8_t> file;
        std::vector<std::string> options;
        std::string says;  // empty: made, within the limit
        long mostKb;
    } cases[] = {
        {"64 frames of a 4096 x 4096 screen", RawGif(4096, 4096, 64, true), {}, "--limit-memory", 64 * 1024},
        {"an 8192 x 8192 screen under 1G", RawGif(8192, 8192, 1, true), {"--limit-memory", "1G"}, "--limit-memory",
         64 * 1024},
        {"64 frames of 1024 x 1024 over 10M pixels", RawGif(1024, 1024, 64, true), {"--limit-pixels", "10M"},
         "--limit-pixels", 64 * 1024},
        {"two images of 65535 x 65535 on a small screen", RawGif(16, 16, 2, true, 65535, 65535), {}, "--limit-pixels",
         64 * 1024},
        {"a 1024 x 1024 screen within 128M", RawGif(1024, 1024, 2, true), {"--limit-memory", "128M", "-j", "2"}, "",
         128 * 1024},
        {"a WebP of 64 frames of an 8192 x 8192 canvas", RawWebp(8192, 8192, 64), {}, "--limit-memory", 64 * 1024},
        {"a WebP of 64 frames of 1024 x 1024 over 10M pixels", RawWebp(1024, 1024, 64), {"--limit-pixels", "10M"},
         "--limit-pixels", 64 * 1024},
        {"a WebP of 3 frames of 64 x 64", RawWebp(64, 64, 3), {}, "", 64 * 1024},
    };
    for (const auto& c : cases) {
        // The first byte tells the containers apart, R for RIFF and G for GIF, and picks a fitting
        // file name.
        const bool webp = c.file[0] == 'R';
        std::vector<std::string> args = {"create", dir.Write(webp ? "h.webp" : "h.gif", c.file), "-o", Path("h.yafa")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CommandResult r = YafaMeasured(args);
        if (c.says.empty()) {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        } else {
            EXPECT_EQ(r.status, kExitRefused) << c.what << ": " << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        }
        // Sanitizers need much memory of their own, so the peak says nothing about the tool in
        // such a build; the status and message are still checked.
        if (!kSanitized) {
            // A peak of zero means that nothing was measured. Without this check the limit below
            // would then pass for no reason.
            EXPECT_GT(r.maxRssKb, 0) << "GNU time is missing";
            EXPECT_LT(r.maxRssKb, c.mostKb) << c.what;
        }
    }
}

// An input is held whole while it is read: one larger than the memory
// limit is refused before it is, named or on standard input.
TEST_F(Create, AnInputLargerThanTheMemoryLimitIsRefusedBeforeItIsRead) {
    std::vector<uint8_t> big = RawGif(16, 16, 1, false);
    // Padded with zeros to 48 * 1048576 = 50331648 bytes, the number the message has to name.
    // Without a trailer the GIF does not end before the padding.
    big.resize(48 << 20, 0);
    const std::string gif = dir.Write("big.gif", big);
    const std::string bytes(big.begin(), big.end());
    const struct {
        std::string what;
        std::string input;  // standard input, or empty
        std::string says;
    } cases[] = {
        {"named", "", "big.gif is 50331648 bytes, more than the memory limit of 32M"},
        {"on standard input", bytes, "standard input holds more than the memory limit of 32M"},
    };
    for (const auto& c : cases) {
        const CommandResult r = YafaMeasured(
            {"create", c.input.empty() ? gif : "-", "-o", Path("big.yafa"), "--limit-memory", "32M"}, c.input);
        EXPECT_EQ(r.status, kExitRefused) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find("--limit-memory"), std::string::npos) << c.what << ": " << r.err;
        // Standard input is read up to the limit before it is known to be larger.
        if (!kSanitized) {
            // A named file's size is known without reading it, so the peak has to stay below 32
            // MB, less than the file itself. On standard input up to the limit of 32M may have
            // been read already, hence the larger allowance.
            EXPECT_LT(r.maxRssKb, (c.input.empty() ? 32 : 48) * 1024) << c.what;
        }
    }
}

TEST_F(Create, AllocationFailureEndsWithOneLineAndLeavesNoTemporaryFile) {
    if (kSanitized) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
    // A 4096 x 2048 picture all of one colour: a small file, some hundred MB to make.
    const int w = 4096, h = 2048;
    WriteGif(Path("big.gif"), w, h, {0x204060u, 0xFFFFFFu},
             {GifImage{0, 0, w, h, std::vector<uint8_t>(size_t(w) * h, 1), {}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 10}});
    // Made without any limit, as the input for the export case below.
    ASSERT_EQ(Yafa({"create", Path("big.gif"), "-o", Path("big.yafa"), "--pack", "stored"}).status, 0);
    const std::string keep = dir.Write("keep.out", std::vector<uint8_t>{'o', 'l', 'd'});
    const struct {
        std::string what;
        std::vector<std::string> args;
    } cases[] = {
        {"create", {"create", Path("big.gif"), "-o", keep, "--limit-memory", "64G", "-j", "1"}},
        {"create on threads", {"create", Path("big.gif"), "-o", keep, "--limit-memory", "64G", "-j", "4"}},
        {"export", {"export", Path("big.yafa"), "-o", keep, "--format", "gif", "--limit-memory", "64G", "-j", "4"}},
    };
    for (const auto& c : cases) {
        // prlimit caps the address space at 160 * 1048576 = 167772160 bytes, so allocations really
        // fail. The --limit-memory of 64G in each case keeps the tool's own limit out of the way,
        // which would otherwise refuse the work before any allocation did.
        std::vector<std::string> args = {"prlimit", "--as=" + std::to_string(160 << 20), YAFA_TOOL_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult r = RunCommand(args);
        EXPECT_EQ(r.status, kExitRefused) << c.what << ": " << r.err << " signal " << r.signal;
        EXPECT_EQ(r.err.rfind("yafa: out of memory", 0), 0u) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        // Checked for the export too: its output goes to the same file, which has to survive a
        // failure halfway.
        EXPECT_EQ(ReadFile(keep), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.what;
        EXPECT_EQ(Leftovers({"big.gif", "big.yafa", "keep.out"}), std::vector<std::string>{}) << c.what;
    }
}

// Threads need address space for their stacks: where there is too little
// for the ones -j asks for, the work runs on those that start, or on the
// caller alone, and every frame is still written.
TEST_F(Create, ThreadsThatCannotStartLeaveTheirWorkToTheOthers) {
    if (kSanitized) GTEST_SKIP() << "sanitizers reserve more address space than the limit";
    const fs::path frames = Fresh("frames");
    for (int i = 0; i < 20; ++i) {
        // Small pictures, each of a colour of its own: the work itself fits into little memory, so
        // what runs short is the room for thread stacks.
        WritePng((frames / Numbered("f", i, ".png")).string(), Image(64 * 32, uint32_t(i) * 0x0A0503u), 64, 32);
    }
    ASSERT_EQ(Yafa({"create", frames.string(), "-o", Path("small.yafa")}).status, 0);
    const struct {
        std::string what;
        std::vector<std::string> args;
        std::string made;  // a file, or a directory of 20 PNG files
    } cases[] = {
        {"PNG files", {"export", Path("small.yafa"), "-o", Fresh("png").string() + "/"}, "png"},
        {"a GIF", {"export", Path("small.yafa"), "-o", Path("small.gif"), "--format", "gif"}, "small.gif"},
        {"create", {"create", frames.string(), "-o", Path("again.yafa")}, "again.yafa"},
        {"create of HAM", {"create", frames.string(), "-o", Path("ham.yafa"), "--colors", "ham6"}, "ham.yafa"},
    };
    for (const auto& c : cases) {
        // 40 MB of address space for the 15 jobs asked for below. Status 0 then means that the
        // tool coped with threads that did not start.
        std::vector<std::string> args = {"prlimit", "--as=" + std::to_string(40 << 20), YAFA_TOOL_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-j", "15"});
        const CommandResult r = RunCommand(args);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err << " signal " << r.signal;
        const fs::path made = dir.path() / c.made;
        if (fs::is_directory(made)) {
            // A frame whose thread never ran would be missing here. For the cases that make one
            // file, its presence and the status are what is checked.
            EXPECT_EQ(std::distance(fs::directory_iterator(made), fs::directory_iterator()), 20) << c.what;
        } else {
            EXPECT_TRUE(fs::exists(made)) << c.what;
        }
    }
}

TEST_F(Create, StandardInputAndOutputCarryTheFileAlone) {
    const Cartoon c = MakeCartoon();
    const std::string gif = Path("cartoon.gif");
    WriteGif(gif, c.width, c.height, c.palette, c.images);
    // The file written under a name is the reference: the same command must send exactly these
    // bytes to standard output.
    const CommandResult named = Yafa({"create", gif, "-o", Path("named.yafa")});
    ASSERT_EQ(named.status, 0) << named.err;
    const std::string file = ReadFileBytes(Path("named.yafa"));
    const struct {
        std::string what;
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {"-o -", {"create", gif, "-o", "-"}, ""},
        {"- -o -", {"create", "-", "-o", "-"}, ReadFileBytes(gif)},
    };
    for (const auto& k : cases) {
        const CommandResult r = Yafa(k.args, k.input);
        ASSERT_EQ(r.status, 0) << k.what << ": " << r.err;
        // A plain comparison in EXPECT_TRUE, so that a failure prints the two sizes and not the
        // whole binary content.
        EXPECT_TRUE(r.out == file) << k.what << ": " << r.out.size() << " bytes on standard output, the file has "
                                   << file.size();
        // On standard output the summary would become part of the file, so it has to go to the
        // other stream instead of being dropped.
        EXPECT_NE(r.err.find("6 frames"), std::string::npos) << k.what << ": the summary goes to standard error";
    }
    // A PNG and a YAFA file on standard input too.
    WritePng(Path("one.png"), Image(6, 0x336699u), 3, 2);
    const CommandResult png = Yafa({"create", "-", "-o", Path("png.yafa")}, ReadFileBytes(Path("one.png")));
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(Export(Path("png.yafa"), Fresh("png")).frames, std::vector<Image>{Image(6, 0x336699u)});
    const CommandResult yafa = Yafa({"create", "-", "-o", Path("again.yafa")}, file);
    ASSERT_EQ(yafa.status, 0) << yafa.err;
    EXPECT_EQ(Export(Path("again.yafa"), Fresh("again")).frames, ComposeGif(c.width, c.height, c.palette, c.images));
    // Standard input can be read only once, so naming it twice is an error of the command line and
    // not of the data.
    const CommandResult twice = Yafa({"create", "-", "-", "-o", Path("twice.yafa")}, file);
    EXPECT_EQ(twice.status, kExitUsage) << twice.err;
}

TEST_F(Create, TransparentPixelsComposeAsPillowDoesOverTheBackground) {
    // Four pixels of each kind, straight alpha 128, 0, 255 and 64 (16-bit
    // samples are k * 257, which every way of scaling takes to k). The
    // expected colours are Pillow's Image.alpha_composite over the background.
    const uint8_t rgba[] = {200, 100, 50, 128, 10, 20, 30, 0, 255, 255, 255, 255, 90, 180, 45, 64};
    std::vector<uint8_t> rgba16;
    const uint8_t eight[] = {128, 100, 255, 128, 7, 50, 0, 255, 33, 66, 99, 0, 250, 5, 60, 200};
    // Writing the byte twice makes the big-endian sample v * 257: 128 becomes 80 80, which is
    // 32896.
    for (uint8_t v : eight) rgba16.insert(rgba16.end(), {v, v});
    WriteRawPng(Path("rgba.png"), 4, 1, 8, PNG_COLOR_TYPE_RGBA, {std::begin(rgba), std::end(rgba)});
    WriteRawPng(Path("grey-alpha.png"), 4, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {200, 128, 77, 0, 255, 255, 30, 200});
    WriteRawPng(Path("palette.png"), 4, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 3},
                {{200, 100, 50}, {10, 20, 30}, {255, 255, 255}, {90, 180, 45}}, {128, 0, 255, 64});
    WriteRawPng(Path("rgba16.png"), 4, 1, 16, PNG_COLOR_TYPE_RGBA, rgba16);
    Image argb;
    for (size_t i = 0; i < 16; i += 4) {
        // Rearranges the same RGBA bytes to 0xAARRGGBB, so the WebP holds the pixels of rgba.png
        // and shares its expected colours.
        argb.push_back(uint32_t(rgba[i + 3]) << 24 | uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
    }
    dir.Write("rgba.webp", WebpAnimation(4, 1, {argb}, {0, 100}));
    // The first pixel as an example: 200, 100, 50 at alpha 128 over black gives 200 * 128 / 255 =
    // 100.4, then 50.2 and 25.1, which is 0x643219. Over #123456 the background adds its part of
    // 127 / 255, for red 18 * 127 / 255 = 9.0, so red becomes 109, or 0x6D. Alpha 0 shows the
    // background alone, and alpha 255 the pixel alone.
    const struct {
        std::string file, background;
        Image want;
    } cases[] = {
        {"rgba.png", "black", {0x643219u, 0x000000u, 0xFFFFFFu, 0x172D0Bu}},
        {"rgba.png", "#123456", {0x6D4C44u, 0x123456u, 0xFFFFFFu, 0x24544Cu}},
        {"grey-alpha.png", "black", {0x646464u, 0x000000u, 0xFFFFFFu, 0x181818u}},
        {"grey-alpha.png", "#123456", {0x6D7E8Fu, 0x123456u, 0xFFFFFFu, 0x1B232Au}},
        {"palette.png", "black", {0x643219u, 0x000000u, 0xFFFFFFu, 0x172D0Bu}},
        {"palette.png", "#123456", {0x6D4C44u, 0x123456u, 0xFFFFFFu, 0x24544Cu}},
        {"rgba16.png", "black", {0x403280u, 0x073200u, 0x000000u, 0xC4042Fu}},
        {"rgba16.png", "#123456", {0x494CABu, 0x073200u, 0x123456u, 0xC80F42u}},
        {"rgba.webp", "black", {0x643219u, 0x000000u, 0xFFFFFFu, 0x172D0Bu}},
        {"rgba.webp", "123456", {0x6D4C44u, 0x123456u, 0xFFFFFFu, 0x24544Cu}},
    };
    for (const auto& k : cases) {
        std::vector<std::string> args = {"create", Path(k.file), "-o", Path("c.yafa"), "--colors", "rgb24"};
        // Black is passed by leaving the option out, so those cases also test the default. The
        // warning has to name the colour either way, and in the form it was given, with or without
        // the #.
        if (k.background != "black") args.insert(args.end(), {"--background", k.background});
        const CommandResult r = Yafa(args);
        ASSERT_EQ(r.status, 0) << k.file << ": " << r.err;
        const Exported e = Export(Path("c.yafa"), Fresh("c"));
        ASSERT_EQ(e.frames.size(), 1u) << k.file;
        EXPECT_EQ(e.frames[0], k.want) << k.file << " over " << k.background;
        const std::string said = "transparent pixels are shown over " + k.background;
        EXPECT_NE(r.err.find(said), std::string::npos) << k.file << ": " << r.err;
        // The first and the last place where the text occurs are the same, so it occurs once.
        EXPECT_EQ(r.err.find(said), r.err.rfind(said)) << "said once: " << r.err;
    }
    // 16-bit samples are scaled, not taken as linear light; an opaque file says nothing.
    WriteRawPng(Path("grey16.png"), 2, 1, 16, PNG_COLOR_TYPE_GRAY, {0x82, 0x00, 0xFF, 0xFF});
    const CommandResult grey = Yafa({"create", Path("grey16.png"), "-o", Path("g.yafa"), "--colors", "rgb24"});
    ASSERT_EQ(grey.status, 0) << grey.err;
    EXPECT_EQ(grey.err.find("transparent"), std::string::npos) << grey.err;
    // 0x8200 is 33280, and 33280 / 257 = 129.5, just below the half, rounds to 0x81. Dropping the
    // low byte would give 0x82, and treating the sample as linear light something much brighter,
    // so this value tells the three apart.
    EXPECT_EQ(Export(Path("g.yafa"), Fresh("g")).frames, (std::vector<Image>{Image{0x818181u, 0xFFFFFFu}}));
}

// The file cut to its first n bytes.
std::vector<uint8_t> Cut(const std::vector<uint8_t>& bytes, size_t n) { return {bytes.begin(), bytes.begin() + std::ptrdiff_t(n)}; }

TEST_F(Create, CutShortInputsKeepTheirWholeFramesWithAWarning) {
    const Cartoon c = MakeCartoon();
    WriteGif(Path("cartoon.gif"), c.width, c.height, c.palette, c.images);
    const std::vector<Image> gifFrames = ComposeGif(c.width, c.height, c.palette, c.images);
    const std::vector<uint8_t> gif = ReadFile(Path("cartoon.gif"));
    const std::vector<int> times = {0, 40, 80, 120, 160};
    std::vector<Image> webpFrames;
    for (int n = 0; n < 4; ++n) webpFrames.push_back(Image(size_t(8 * 6), 0x102030u * uint32_t(n + 1)));
    const std::vector<uint8_t> webp = WebpAnimation(8, 6, Opaque(webpFrames), times);
    const struct {
        std::string name;
        // The bytes and frames are held by reference, so the vectors above have to outlive this
        // table, which they do to the end of the test.
        const std::vector<uint8_t>& bytes;
        const std::vector<Image>& frames;
    } files[] = {{"cut.gif", gif, gifFrames}, {"cut.webp", webp, webpFrames}};
    for (const auto& f : files) {
        std::set<size_t> kept;
        // From nothing to nearly everything: 13 bytes end before any image, and 230 end just
        // inside the GIF's first picture, whose data starts after 13 + 192 bytes of colour table +
        // 8 + 10 = 223. The last cut takes a single byte.
        for (size_t n : {size_t(13), size_t(230), f.bytes.size() / 4, f.bytes.size() / 2, f.bytes.size() * 3 / 4, f.bytes.size() - 1}) {
            const CommandResult r = Yafa({"create", dir.Write(f.name, Cut(f.bytes, n)), "-o", Path("cut.yafa")});
            const std::string what = f.name + " cut to " + std::to_string(n) + " bytes";
            if (r.status == kExitRefused) {
                EXPECT_EQ(r.err.find("error 0"), std::string::npos) << what << ": " << r.err;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
                // A refusal counts as zero frames, so the checks after the loop can see that some
                // cut was refused.
                kept.insert(0);
                continue;
            }
            ASSERT_EQ(r.status, kExitDamaged) << what << ": " << r.err;
            const Exported e = Export(Path("cut.yafa"), Fresh("cut"));
            ASSERT_FALSE(e.frames.empty()) << what;
            // The number of frames is not fixed here, but those that remain have to be the first
            // ones of the whole file, unchanged and in order.
            EXPECT_EQ(e.frames, std::vector<Image>(f.frames.begin(), f.frames.begin() + std::ptrdiff_t(e.frames.size())))
                << what;
            // Frames are counted from 0 in the message, so with three kept it has to say "after
            // frame 2".
            const std::string says = "after frame " + std::to_string(e.frames.size() - 1) + " (the file ends early)";
            EXPECT_NE(r.err.find("yafa: warning: "), std::string::npos) << what << ": " << r.err;
            EXPECT_NE(r.err.find(says), std::string::npos) << what << ": " << r.err;
            kept.insert(e.frames.size());
        }
        EXPECT_TRUE(kept.count(0)) << f.name << ": a header alone is refused";
        EXPECT_TRUE(kept.count(f.frames.size()) || f.name != "cut.gif") << "a GIF that lacks its trailer alone loses no frame";
        // Three different counts mean that at least one cut gave a result between refusal and the
        // best one, so the tool does not simply keep all or nothing.
        EXPECT_GE(kept.size(), 3u) << f.name << ": cuts in the middle keep some frames";
    }
    // A PNG sequence with one file cut short keeps the others.
    for (int i = 1; i <= 3; ++i) WritePng(Path(Numbered("p", i, ".png")), Image(size_t(8 * 6), uint32_t(i) * 0x111111u), 8, 6);
    const std::vector<uint8_t> png = ReadFile(Path("p2.png"));
    // The closing chunk of a PNG is 12 bytes long, so a cut of 20 also reaches into the chunk
    // before it and the picture data is incomplete.
    dir.Write("p2.png", Cut(png, png.size() - 20));
    const CommandResult r = Yafa({"create", Path("p1.png"), Path("p2.png"), Path("p3.png"), "-o", Path("p.yafa")});
    ASSERT_EQ(r.status, kExitDamaged) << r.err;
    EXPECT_NE(r.err.find("p2.png is left out"), std::string::npos) << r.err;
    EXPECT_EQ(Export(Path("p.yafa"), Fresh("p")).frames, (std::vector<Image>{Image(48, 0x111111u), Image(48, 0x333333u)}));
}

TEST_F(Create, WrongOptionValuesExitTwoNamingTheOption) {
    const Cartoon c = MakeCartoon();
    const std::string gif = Path("cartoon.gif");
    WriteGif(gif, c.width, c.height, c.palette, c.images);
    // Each list starts with the option that the message has to name. Some values are malformed and
    // some out of range; others are wrong only in context, such as two delays for six frames, or
    // planar mode together with 24-bit colour, each of them valid alone.
    const std::vector<std::vector<std::string>> cases = {
        {"--colors", "300"},       {"--colors", "1"},        {"--colors", "many"},     {"--delay", "abc"},
        {"--delay", "-5"},         {"--delays", "10,x"},     {"--delays", "10,20"},    {"--pack", "foo"},
        {"--effort", "0"},         {"--effort", "x"},        {"-j", "0"},              {"--jobs", "many"},
        {"--mode", "diagonal"},    {"--delta", "3"},         {"--background", "nope"}, {"--background", "#12345"},
        {"--gif-delays", "fast"},  {"--limit-memory", "lots"}, {"--limit-pixels", "0"},
        {"--mode", "planar", "--colors", "rgb24"},
    };
    for (const auto& options : cases) {
        std::vector<std::string> args = {"create", gif, "-o", Path("o.yafa")};
        args.insert(args.end(), options.begin(), options.end());
        const CommandResult r = Yafa(args);
        const std::string what = options[0] + " " + options[1];
        EXPECT_EQ(r.status, kExitUsage) << what << ": " << r.err;
        const std::string name = options[0] == "-j" ? "--jobs" : options[0];
        // The parser may know -j by its long name, so either spelling in the message will do.
        EXPECT_TRUE(r.err.find(name) != std::string::npos || r.err.find(options[0]) != std::string::npos)
            << what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
        EXPECT_FALSE(fs::exists(Path("o.yafa"))) << what;
    }
    // The help speaks plainly: no notation of the parser's own.
    const CommandResult help = Yafa({"help", "create"});
    ASSERT_EQ(help.status, 0);
    for (const char* notation : {"{", "TEXT", "INT"}) EXPECT_EQ(help.out.find(notation), std::string::npos) << help.out;
    for (const char* option : {"--background", "--gif-delays", "--limit-memory", "--limit-pixels", "--no-verify"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

TEST_F(Create, GifDelaysOfZeroAndOneHundredthPlayAsBrowsersPlayThem) {
    std::vector<GifImage> images;
    for (int cs : {0, 1, 4, 0}) {
        // The first pixel alternates with the number of images already in the list, so successive
        // frames differ and none can be taken for a repeat of the one before.
        images.push_back(GifImage{0, 0, 2, 1, {uint8_t(images.size() % 2), 1}, {}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, cs});
    }
    WriteGif(Path("fast.gif"), 2, 1, {0x000000u, 0xFFFFFFu}, images);
    ASSERT_EQ(Yafa({"create", Path("fast.gif"), "-o", Path("b.yafa")}).status, 0);
    // Delays of 0 and 1 hundredth become 100 ms, while 4 hundredths stay 40 ms: only the shortest
    // ones are replaced.
    EXPECT_EQ(Export(Path("b.yafa"), Fresh("b")).delays, (std::vector<int64_t>{100, 100, 40, 100}));
    const CommandResult exact = Yafa({"create", Path("fast.gif"), "-o", Path("e.yafa"), "--gif-delays", "exact"});
    ASSERT_EQ(exact.status, 0) << exact.err;
    const std::vector<int64_t> kept = Export(Path("e.yafa"), Fresh("e")).delays;
    // Checked with ASSERT because the lines below index the list.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0], 20) << "as stored, at least the 20 ms a YAFA file holds";
    EXPECT_EQ(kept[1], 20);
}

}  // namespace
}  // namespace yafa::test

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
#include <thread>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace yafa::test {
namespace {

namespace fs = std::filesystem;
using Image = std::vector<uint32_t>;  // 0x00RRGGBB

// stem, n and extension, e.g. f12.png.
std::string Numbered(const char* stem, int n, const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%d%s", stem, n, extension);
    return name;
}

CommandResult Yafa(std::vector<std::string> args) {
    args.insert(args.begin(), YAFA_TOOL_PATH);
    return RunCommand(args);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WritePng(const std::string& path, const Image& pixels, int width, int height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb;
    for (uint32_t p : pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) << path;
}

Image ReadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    Image out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return out;
}

// One image of a GIF: its rectangle, colour indices, optional local table.
struct GifImage {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> local;  // empty: the global table
    int disposal = DISPOSE_DO_NOT;
    int transparent = NO_TRANSPARENT_COLOR;
    int delayCs = 10;
};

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
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = MakeMap(global);
    ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
    GifFreeMapObject(map);
    for (const GifImage& im : images) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = im.disposal;
        gcb.DelayTime = im.delayCs;
        gcb.TransparentColor = im.transparent;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext), GIF_OK);
        ColorMapObject* local = im.local.empty() ? nullptr : MakeMap(im.local);
        ASSERT_EQ(EGifPutImageDesc(gif, im.left, im.top, im.width, im.height, false, local), GIF_OK);
        if (local != nullptr) GifFreeMapObject(local);
        std::vector<GifPixelType> row(size_t(im.width));
        for (int y = 0; y < im.height; ++y) {
            std::copy_n(im.indices.begin() + std::ptrdiff_t(y) * im.width, im.width, row.begin());
            ASSERT_EQ(EGifPutLine(gif, row.data(), im.width), GIF_OK);
        }
    }
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

// The plain composition rules, for the expected pictures: each image over the
// canvas, transparent pixels skipped; then its disposal.
std::vector<Image> ComposeGif(int width, int height, const std::vector<uint32_t>& global,
                              const std::vector<GifImage>& images) {
    std::vector<Image> frames;
    Image canvas(size_t(width) * size_t(height), 0);
    for (const GifImage& im : images) {
        const Image saved = canvas;
        const auto& table = im.local.empty() ? global : im.local;
        for (int y = 0; y < im.height; ++y) {
            for (int x = 0; x < im.width; ++x) {
                const int v = im.indices[size_t(y * im.width + x)];
                if (v != im.transparent) canvas[size_t((im.top + y) * width + im.left + x)] = table[size_t(v)];
            }
        }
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
    std::vector<int64_t> delaysMs;
};

Cartoon MakeCartoon() {
    Cartoon c;
    for (int i = 0; i < 40; ++i) c.palette.push_back(uint32_t(i * 6) << 16 | uint32_t(255 - i * 5) << 8 | uint32_t(i * 37 % 256));
    const int delays[] = {7, 3, 12, 25, 4, 9};
    for (int n = 0; n < 6; ++n) {
        GifImage im;
        im.width = c.width;
        im.height = c.height;
        im.delayCs = delays[n];
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                int v = y < 12 ? y : 12 + (x / 4 + y) % 8;
                const int dx = x - (10 + 7 * n), dy = y - 8;
                if (dx * dx + dy * dy < 20) v = 20 + (dx + dy + 10) % 20;
                im.indices.push_back(uint8_t(v));
            }
        }
        c.images.push_back(im);
        c.delaysMs.push_back(delays[n] * 10);
    }
    return c;
}

struct Exported {
    std::vector<Image> frames;
    std::vector<int64_t> delays;
    std::string info;
};

std::vector<int64_t> InfoDelays(const std::string& json) {
    std::vector<int64_t> out;
    const size_t at = json.find("\"delays\":[");
    if (at == std::string::npos) return out;
    const char* p = json.c_str() + at + 10;
    while (*p != ']' && *p != 0) {
        out.push_back(std::strtoll(p, const_cast<char**>(&p), 10));
        if (*p == ',') ++p;
    }
    return out;
}

// The animation as the plug-in shows it, through `yafa export` and `yafa info`.
Exported Export(const std::string& file, const fs::path& dir) {
    Exported e;
    const CommandResult r = Yafa({"export", file, "-o", dir.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().string());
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
    ASSERT_EQ(source.size(), shown.size()) << what;
    int64_t a = 0, b = 0;
    for (size_t i = 0; i < source.size(); ++i) {
        a += source[i];
        b += shown[i];
        EXPECT_LE(std::llabs(a - b), 10) << what << " after frame " << i;
    }
}

class Create : public ::testing::Test {
protected:
    TempDir dir;
    std::string Path(const std::string& name) const { return (dir.path() / name).string(); }
    fs::path Fresh(const std::string& name) const {
        const fs::path p = dir.path() / name;
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }
    // Files in the directory other than the ones named: temporary leftovers.
    std::vector<std::string> Leftovers(const std::vector<std::string>& known) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
        }
        return out;
    }
};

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
                EXPECT_EQ(r.out.find("PSNR"), std::string::npos) << "no colour was reduced: " << r.out;
                const Exported e = Export(out, Fresh("frames"));
                EXPECT_EQ(e.frames, want) << what;
                ExpectTimingWithin10Ms(c.delaysMs, e.delays, what);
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
    const CommandResult again = Yafa({"create", Path("d"), "-o", Path("y.yafa"), "--delays", "70,30,120,250,40,90"});
    ASSERT_EQ(again.status, 0) << again.err;
    const Exported second = Export(Path("y.yafa"), Fresh("e"));
    EXPECT_EQ(second.frames, first.frames);
    EXPECT_EQ(second.delays, first.delays);
    // And a YAFA file repacked as it is.
    const CommandResult repack = Yafa({"create", Path("y.yafa"), "-o", Path("z.yafa"), "--pack", "rake"});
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
    for (int i = 0; i < 150; ++i) global.push_back(uint32_t(i) << 16 | uint32_t(200 - i) << 8 | 7);
    std::vector<GifImage> images;
    GifImage base;
    base.width = w;
    base.height = h;
    for (int i = 0; i < w * h; ++i) base.indices.push_back(uint8_t(i % 150));
    images.push_back(base);
    GifImage box{3, 2, 4, 3, std::vector<uint8_t>(12, 5), {}, DISPOSE_BACKGROUND, NO_TRANSPARENT_COLOR, 10};
    box.indices[5] = 9;
    box.transparent = 9;
    images.push_back(box);
    std::vector<uint32_t> first, second;
    for (int i = 0; i < 100; ++i) first.push_back(uint32_t(i * 2) | 0xAA0000u);
    for (int i = 0; i < 100; ++i) second.push_back(uint32_t(i) | 0x00BB00u);
    GifImage patch{16, 0, 16, 16, {}, first, DISPOSE_PREVIOUS, 0, 20};
    for (int i = 0; i < 256; ++i) patch.indices.push_back(uint8_t(i % 7 == 0 ? 0 : 1 + i % 99));
    images.push_back(patch);
    GifImage after{0, 8, 32, 8, {}, second, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 30};
    for (int i = 0; i < 256; ++i) after.indices.push_back(uint8_t(i % 100));
    images.push_back(after);
    const std::string gif = Path("disposal.gif");
    WriteGif(gif, w, h, global, images);
    const std::vector<Image> want = ComposeGif(w, h, global, images);

    for (const char* mode : {"planar", "chunky"}) {
        const CommandResult r = Yafa({"create", gif, "-o", Path("d.yafa"), "--mode", mode, "--exact"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("frame palettes"), std::string::npos) << r.out;
        const Exported e = Export(Path("d.yafa"), Fresh("frames"));
        EXPECT_EQ(e.frames, want) << mode;
        EXPECT_EQ(e.delays, (std::vector<int64_t>{100, 100, 200, 300}));
    }
}

TEST_F(Create, WebpRoundTrips) {
    const int w = 48, h = 24;
    WebPAnimEncoderOptions options;
    ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* enc = WebPAnimEncoderNew(w, h, &options);
    WebPConfig config;
    ASSERT_TRUE(WebPConfigInit(&config));
    config.lossless = 1;
    config.exact = 1;
    std::vector<Image> want;
    const int times[] = {0, 50, 130, 170, 400};
    for (int n = 0; n < 4; ++n) {
        WebPPicture pic;
        ASSERT_TRUE(WebPPictureInit(&pic));
        pic.use_argb = 1;
        pic.width = w;
        pic.height = h;
        ASSERT_TRUE(WebPPictureAlloc(&pic));
        Image frame;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t c = ((x + n * 3) / 5 % 4) * 0x402010u + uint32_t(y / 6) * 0x000030u;
                pic.argb[y * pic.argb_stride + x] = 0xFF000000u | c;
                frame.push_back(c);
            }
        }
        want.push_back(frame);
        ASSERT_TRUE(WebPAnimEncoderAdd(enc, &pic, times[n], &config));
        WebPPictureFree(&pic);
    }
    WebPData data;
    WebPDataInit(&data);
    ASSERT_TRUE(WebPAnimEncoderAdd(enc, nullptr, times[4], nullptr));
    ASSERT_TRUE(WebPAnimEncoderAssemble(enc, &data));
    const std::string webp = dir.Write("anim.webp", std::span<const uint8_t>(data.bytes, data.size));
    WebPDataClear(&data);
    WebPAnimEncoderDelete(enc);

    for (const char* delta : {"auto", "none", "1", "2"}) {
        const CommandResult r = Yafa({"create", webp, "-o", Path("w.yafa"), "--delta", delta});
        ASSERT_EQ(r.status, 0) << r.err;
        const Exported e = Export(Path("w.yafa"), Fresh("frames"));
        EXPECT_EQ(e.frames, want) << delta;
        ExpectTimingWithin10Ms({50, 80, 40, 230}, e.delays, delta);
    }
}

TEST_F(Create, ColourKindsShowWhatTheyPromise) {
    // Smooth true colour, 2,560 colours a frame.
    const int w = 64, h = 40;
    for (int n = 0; n < 3; ++n) {
        Image px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px.push_back(uint32_t(x * 4) << 16 | uint32_t(y * 6 + n) << 8 | uint32_t((x + y) * 2));
        WritePng(Path(Numbered("t", n, ".png")), px, w, h);
    }
    const std::vector<std::string> inputs = {Path("t0.png"), Path("t1.png"), Path("t2.png")};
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
        const uint32_t second = first == 0x58504Bu ? 0x460102u : 0x340102u;
        WritePng(Path("tag.png"), Image{first, second, 0x010203u, 0x040506u}, 4, 1);
        const CommandResult r = Yafa({"create", Path("tag.png"), "-o", Path("tag.yafa"), "--colors", "rgb24", "--pack", "stored"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Exported e = Export(Path("tag.yafa"), Fresh("frames"));
        ASSERT_EQ(e.frames.size(), 1u);
        EXPECT_EQ(e.frames[0], ReadPng(Path("tag.png")));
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
    EXPECT_EQ(InfoDelays(Yafa({"info", Path("u.yafa"), "--json"}).out), std::vector<int64_t>(240, 60));
}

TEST_F(Create, PngFramesInNaturalOrderAndFitted) {
    const fs::path frames = Fresh("frames");
    // frame10 after frame9, not after frame1.
    for (int i : {1, 9, 10, 2}) {
        WritePng((frames / Numbered("frame", i, ".png")).string(), Image(6, uint32_t(i) * 0x010101u), 3, 2);
    }
    ASSERT_EQ(Yafa({"create", frames.string(), "-o", Path("n.yafa")}).status, 0);
    const Exported e = Export(Path("n.yafa"), Fresh("out"));
    ASSERT_EQ(e.frames.size(), 4u);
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

    WritePng(Path("big.png"), Image(20, 0xFFFFFFu), 5, 4);
    const CommandResult fit = Yafa({"create", (frames / "frame1.png").string(), Path("big.png"), "-o", Path("f.yafa"), "--fit"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    EXPECT_NE(fit.err.find("big.png (5 x 4)"), std::string::npos) << fit.err;
    const Exported f = Export(Path("f.yafa"), Fresh("fitted"));
    EXPECT_EQ(f.frames[1], Image(6, 0xFFFFFFu));
}

TEST_F(Create, RefusesWithOneLineAndLeavesNoFile) {
    const Cartoon c = MakeCartoon();
    const std::string gif = Path("cartoon.gif");
    WriteGif(gif, c.width, c.height, c.palette, c.images);
    // 40 pixels wide: long units reach 32 of a planar row, and the right edge changes.
    Image a(40 * 2, 0x101010u), b = a;
    b[39] = 0xFFFFFFu;
    WritePng(Path("a.png"), a, 40, 2);
    WritePng(Path("b.png"), b, 40, 2);
    WritePng(Path("small.png"), Image(4, 0), 2, 2);
    WritePng(Path("wide.png"), Image(65536, 0), 65536, 1);
    WriteGif(Path("huge.gif"), 65535, 65535, c.palette, {GifImage{0, 0, 1, 1, {0}, {}, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 10}});
    const std::string text = dir.Write("notes.txt", std::vector<uint8_t>(40, 'x'));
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
        {"colours", {gif, "--colors", "300"}, "--colors takes"},
        {"delays", {gif, "--delays", "10,20"}, "2 delays for 6 frames"},
        {"HAM6 chunky deltas", {gif, "--colors", "ham6", "--mode", "chunky", "--delta", "1"}, "HAM6"},
        {"unreachable edge",
         {Path("a.png"), Path("b.png"), Path("b.png"), Path("a.png"), "--delta", "4", "--mode", "planar"},
         "do not reach"},
        {"planar true colour", {gif, "--colors", "rgb24", "--mode", "planar"}, "chunky"},
        {"no plug-in", {gif, "--plugin", text}, "check failed"},
    };
    for (const auto& c2 : cases) {
        std::vector<std::string> args = {"create"};
        args.insert(args.end(), c2.args.begin(), c2.args.end());
        args.insert(args.end(), {"-o", out});
        const CommandResult r = Yafa(args);
        EXPECT_EQ(r.status, 1) << c2.what;
        EXPECT_NE(r.err.find(c2.says), std::string::npos) << c2.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c2.what << ": " << r.err;
        EXPECT_EQ(ReadFile(out), (std::vector<uint8_t>{'o', 'l', 'd'})) << c2.what;
    }
    EXPECT_EQ(Leftovers({"cartoon.gif", "a.png", "b.png", "small.png", "wide.png", "huge.gif", "notes.txt", "keep.yafa",
                         "bad.gif"}),
              std::vector<std::string>{});
    // Without the check the plug-in is not needed.
    const CommandResult unchecked = Yafa({"create", gif, "-o", out, "--plugin", text, "--no-verify"});
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;
    EXPECT_EQ(Export(out, Fresh("unchecked")).frames, ComposeGif(c.width, c.height, c.palette, c.images));
    // Auto picks a unit that reaches every change.
    const CommandResult ok = Yafa({"create", Path("a.png"), Path("b.png"), Path("b.png"), Path("a.png"), "-o", Path("e.yafa")});
    EXPECT_EQ(ok.status, 0) << ok.err;
}

// An option the chosen colour kind has no use for is a wrong command line
// (status 2, one line, no file), never silently ignored.
TEST_F(Create, OptionsTheColourKindCannotUseAreRefused) {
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
    const CommandResult again = Yafa({"create", Path("plain.yafa"), "-o", Path("again.yafa"), "--effort", "2"});
    EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(Create, DamagedInputsAreRefusedNeverCrashedOn) {
    const Cartoon c = MakeCartoon();
    WriteGif(Path("good.gif"), c.width, c.height, c.palette, c.images);
    WritePng(Path("good.png"), Image(12 * 8, 0x336699u), 12, 8);
    ASSERT_EQ(Yafa({"create", Path("good.gif"), "-o", Path("good.yafa"), "--pack", "nuke"}).status, 0);
    std::mt19937 rng(3);
    for (const std::string name : {"good.gif", "good.png", "good.yafa"}) {
        const std::vector<uint8_t> good = ReadFile(Path(name));
        for (int round = 0; round < 12; ++round) {
            std::vector<uint8_t> bad = good;
            if (round % 2 == 0) {
                bad.resize(size_t(rng() % good.size()));
            } else {
                for (int k = 0; k < 4; ++k) bad[16 + rng() % (bad.size() - 16)] ^= uint8_t(1 + rng() % 255);
            }
            const std::string path = dir.Write("bad_" + name, bad);
            const CommandResult r = Yafa({"create", path, "-o", Path("out.yafa")});
            EXPECT_TRUE(r.status == 0 || r.status == 1) << name << " round " << round << ": " << r.err;
            if (r.status == 1) {
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            }
        }
    }
}

TEST_F(Create, InterruptedLeavesNothingBehind) {
    // Enough true-colour frames to keep the quantiser busy for a while.
    const fs::path frames = Fresh("frames");
    for (int n = 0; n < 40; ++n) {
        Image px;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 320; ++x) px.push_back(uint32_t((x * 7 + n) ^ (y * 3)) * 2654435761u >> 8);
        WritePng((frames / Numbered("f", n, ".png")).string(), px, 320, 256);
    }
    const std::string out = Path("big.yafa");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(YAFA_TOOL_PATH, YAFA_TOOL_PATH, "create", frames.c_str(), "-o", out.c_str(), "--colors", "ham8",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait for the temporary file, then interrupt.
    bool seen = false;
    for (int i = 0; i < 2000 && !seen; ++i) {
        for (const auto& e : fs::directory_iterator(dir.path())) seen = seen || e.path().filename().string().rfind(".big.yafa.", 0) == 0;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(seen);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(Leftovers({"frames"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace yafa::test

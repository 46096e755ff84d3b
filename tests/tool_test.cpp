// The yafa command as users run it.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>

#include "container/yafa_anim.h"
#include "samples/sample_animation.h"
#include "support/plugin_fixture.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace yafa::test {
namespace {

namespace fs = std::filesystem;

// The tool's documented exit statuses.
constexpr int kExitUsage = 2, kExitDamaged = 3;

CommandResult Yafa(std::vector<std::string> args) {
    args.insert(args.begin(), YAFA_TOOL_PATH);
    return RunCommand(args);
}

struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;    // RGB, or indices when read as a palette image
    std::vector<uint8_t> colormap;  // RGB entries of a palette image
    uint32_t colormapEntries = 0;
};

Png ReadPng(const std::string& path, bool indexed) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
    image.format = indexed ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGB;
    png.width = image.width;
    png.height = image.height;
    png.pixels.resize(PNG_IMAGE_SIZE(image));
    png.colormap.resize(indexed ? PNG_IMAGE_COLORMAP_SIZE(image) : 0);
    if (!png_image_finish_read(&image, nullptr, png.pixels.data(), 0, indexed ? png.colormap.data() : nullptr)) {
        return Png{};
    }
    png.colormapEntries = image.colormap_entries;
    return png;
}

std::vector<uint8_t> RgbBytes(const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> rgb;
    for (uint32_t p : pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return rgb;
}

class Tool : public ::testing::Test {
protected:
    TempDir dir;
    std::string sample = dir.Write("sample.yafa", samples::MakeSampleAnimation());
};

TEST_F(Tool, InfoJsonHasTheAnimationsFigures) {
    const CommandResult r = Yafa({"info", sample, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    for (const char* part : {"\"width\":160", "\"height\":120", "\"frameCount\":24", "\"depth\":5",
                             "\"delays\":[1000,80,80,80,80,80,80,80,80,80,80,80,80,80,80,80,80,80,80,80,80,80,80,4019]",
                             "\"storage\":\"stored\""}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
    }
    const CommandResult text = Yafa({"info", sample});
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("width:   160"), std::string::npos);
    EXPECT_NE(text.out.find("total"), std::string::npos);
}

TEST_F(Tool, ExportWritesEveryFrameAsTheSampleDrewIt) {
    const std::string out = (dir.path() / "frames").string();
    const CommandResult r = Yafa({"export", sample, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << "no progress bar when stderr is not a terminal";
    const auto palette = samples::SamplePalette();
    for (int n = 0; n < samples::kSampleFrames; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.png", n);
        const Png png = ReadPng((fs::path(out) / name).string(), false);
        ASSERT_EQ(png.width, uint32_t(samples::kSampleWidth)) << name;
        EXPECT_EQ(png.pixels, RgbBytes(Expand(samples::SampleFramePixels(n), palette))) << name;
    }
}

TEST_F(Tool, ExportIndicesCarriesTheFramesPalette) {
    const std::string out = (dir.path() / "indexed").string();
    const CommandResult r = Yafa({"export", sample, "-o", out, "--indices", "--frames", "5,2,9"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"frame_00002.png", "frame_00005.png", "frame_00009.png"}));
    const Png png = ReadPng((fs::path(out) / "frame_00005.png").string(), true);
    EXPECT_EQ(png.colormapEntries, 256u);
    const auto frame = samples::SampleFramePixels(5);
    EXPECT_EQ(png.pixels, frame);
    const auto palette = samples::SamplePalette();
    for (size_t i = 0; i < palette.size(); ++i) {
        EXPECT_EQ(png.colormap[3 * i], uint8_t(palette[i] >> 16)) << i;
        EXPECT_EQ(png.colormap[3 * i + 2], uint8_t(palette[i])) << i;
    }
}

TEST_F(Tool, ExportFrameRanges) {
    const std::string out = (dir.path() / "range").string();
    ASSERT_EQ(Yafa({"export", sample, "-o", out, "--frames", "20-23"}).status, 0);
    EXPECT_TRUE(fs::exists(fs::path(out) / "frame_00023.png"));
    EXPECT_FALSE(fs::exists(fs::path(out) / "frame_00019.png"));
    const CommandResult bad = Yafa({"export", sample, "-o", out, "--frames", "3-40"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("frame 40 does not exist"), std::string::npos) << bad.err;
}

TEST_F(Tool, OpenEndedAndCountedBackFrameRanges) {
    const struct {
        std::string list;
        std::vector<int> frames;
    } cases[] = {
        {"21-", {21, 22, 23}},
        {"-1", {23}},
        {"-2-", {22, 23}},
        {"0,-1", {0, 23}},
        {"20--3", {20, 21}},
        {"-3--2", {21, 22}},
    };
    for (const auto& c : cases) {
        const std::string out = (dir.path() / ("frames" + c.list)).string();
        const CommandResult r = Yafa({"export", sample, "-o", out, "--frames", c.list});
        ASSERT_EQ(r.status, 0) << c.list << ": " << r.err;
        std::vector<int> got;
        for (const auto& e : fs::directory_iterator(out)) got.push_back(std::stoi(e.path().stem().string().substr(6)));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.frames) << c.list;
    }
    for (const std::string bad : {"-25", "5-3", "-", "1-2-3", "--1", "x-"}) {
        const CommandResult r = Yafa({"export", sample, "-o", (dir.path() / "bad").string(), "--frames=" + bad});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << bad << ": " << r.err;
    }
}

TEST_F(Tool, RefusalsSayWhyOnOneLine) {
    writer::YafaBuilder ham;
    ham.info = {16, 1, 6, 1, 1, 0, YAFA_FLAG_HAM};
    ham.frames = {Bytes(12, 0)};
    writer::YafaBuilder deep = ham;
    deep.info = {16, 1, 24, 1, 1, 4, 0};
    deep.frames = {Bytes(48, 0)};
    writer::YafaBuilder mode5 = ham;
    mode5.info.frameMode = 5;
    writer::YafaBuilder broken = ham;
    broken.info = {16, 1, 1, 1, 3, 0, 0};
    broken.frames = {Bytes(2, 0), Bytes{'X', 'P', 'K', 'F', 0, 0, 0, 0, 'A', 'B', 'C', 'D'}, Bytes(2, 0)};
    writer::YafaBuilder noTable = broken;
    noTable.info.flags = YAFA_FLAG_DELTA;
    noTable.frames = {Bytes(2, 0), Bytes(2, 0), Bytes(2, 0)};
    noTable.writeProf = false;
    Bytes noBody = ham.Build();
    noBody.resize(noBody.size() - 20);

    const struct {
        std::string what;
        std::vector<std::string> args;
        std::string says;
        int status = 1;
    } cases[] = {
        {"missing", {"info", (dir.path() / "nothing.yafa").string()}, "cannot open"},
        {"directory", {"info", dir.path().string()}, "is a directory"},
        {"not IFF", {"info", dir.Write("text.yafa", Bytes(40, 'x'))}, "not an IFF file"},
        {"other FORM", {"info", dir.Write("pic.iff", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'})},
         "type 'ILBM'"},
        {"no BODY", {"info", dir.Write("nobody.yafa", noBody)}, "no BODY"},
        {"mode 5", {"info", dir.Write("mode5.yafa", mode5.Build())}, "frame mode 5"},
        {"HAM indices", {"export", dir.Write("ham.yafa", ham.Build()), "-o", "x", "--indices"}, "HAM"},
        {"deep indices", {"export", dir.Write("deep.yafa", deep.Build()), "-o", "x", "--indices"}, "24-bit"},
        // Done, but not whole: the frames around the broken one are written.
        {"broken frame", {"export", dir.Write("broken.yafa", broken.Build()), "-o", (dir.path() / "b").string()},
         "warning: frame 1 of", kExitDamaged},
        {"delta without frame table",
         {"export", dir.Write("notable.yafa", noTable.Build()), "-o", (dir.path() / "n").string()},
         "no PROF frame table", kExitDamaged},
        {"no command", {"frobnicate", sample}, "unknown command 'frobnicate'", kExitUsage},
    };
    for (const auto& c : cases) {
        const CommandResult r = Yafa(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    }
    // The frames around the broken one are still written.
    EXPECT_TRUE(fs::exists(dir.path() / "b" / "frame_00002.png"));
}

}  // namespace
}  // namespace yafa::test

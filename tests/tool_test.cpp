// The yafa command as users run it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "container/yafa_anim.h"
#include "samples/sample_animation.h"
#include "support/hostile_fixtures.h"
#include "support/plugin_fixture.h"
#include "support/png_read.h"
#include "support/run_command.h"
#include "support/yafa_tool.h"
#include "support/temp_dir.h"

namespace yafa::test {
namespace {

namespace fs = std::filesystem;

// Flattens packed pixels to the red, green, blue byte order that the tests compare with
// png.pixels. The top byte of a pixel is dropped: 0xFF112233 becomes 11 22 33. The result is three
// bytes per pixel with no padding between rows, so a 160 x 120 frame gives 57600 bytes.
std::vector<uint8_t> RgbBytes(const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> rgb;
    for (uint32_t p : pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return rgb;
}

// GoogleTest builds a new fixture object for every test, so a test starts with an empty directory
// holding just the sample, and what one test writes cannot be seen by another.
class Tool : public ::testing::Test {
protected:
    // Must stay declared before sample: members are initialised in declaration order, and sample's
    // initialiser already writes through dir.
    TempDir dir;
    std::string sample = dir.Write("sample.yafa", samples::MakeSampleAnimation());
};

// Looks for fragments instead of comparing the whole output, so further keys or another key order
// do not break it. The delays are those of 24 frames, 1000 + 22 x 80 + 4019 = 6779, the duration
// that InfoJsonNamesTheFileSizeDurationAndFormat expects.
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

// The expected pixels come from the sample's own drawing functions, not from a second decode, so a
// fault in writing the sample, decoding it or writing the PNG would show here.
TEST_F(Tool, ExportWritesEveryFrameAsTheSampleDrewIt) {
    const std::string out = (dir.path() / "frames").string();
    const CommandResult r = Yafa({"export", sample, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << "no progress bar when stderr is not a terminal";
    const auto palette = samples::SamplePalette();
    for (int n = 0; n < samples::kSampleFrames; ++n) {
        char name[32];
        // Files are numbered from 0 and padded to five digits, so frame 7 is frame_00007.png. The
        // tests of frame ranges rely on the same pattern.
        std::snprintf(name, sizeof name, "frame_%05d.png", n);
        const Png png = ReadPng((fs::path(out) / name).string(), false);
        // An ASSERT, so that a wrong size ends the test here instead of going on to compare pixel
        // buffers of different shapes.
        ASSERT_EQ(png.width, uint32_t(samples::kSampleWidth)) << name;
        EXPECT_EQ(png.pixels, RgbBytes(Expand(samples::SampleFramePixels(n), palette))) << name;
    }
}

TEST_F(Tool, ExportIndicesCarriesTheFramesPalette) {
    const std::string out = (dir.path() / "indexed").string();
    // The list is deliberately out of order: files are named after the frame's number in the
    // animation, not after its place in the list.
    const CommandResult r = Yafa({"export", sample, "-o", out, "--indices", "--frames", "5,2,9"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename().string());
    // A directory iterator gives entries in no particular order, so the names are sorted before
    // they are compared with a fixed list.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"frame_00002.png", "frame_00005.png", "frame_00009.png"}));
    const Png png = ReadPng((fs::path(out) / "frame_00005.png").string(), true);
    EXPECT_EQ(png.colormapEntries, 256u);
    const auto frame = samples::SampleFramePixels(5);
    EXPECT_EQ(png.pixels, frame);
    const auto palette = samples::SamplePalette();
    // The colour map holds three bytes per entry, so entry i starts at 3 * i: for entry 4, red is
    // byte 12 and blue is byte 14. Checking both ends of the triple catches swapped channels. The
    // bound is the size of the sample's palette, not the number of entries in the PNG.
    for (size_t i = 0; i < palette.size(); ++i) {
        EXPECT_EQ(png.colormap[3 * i], uint8_t(palette[i] >> 16)) << i;
        EXPECT_EQ(png.colormap[3 * i + 2], uint8_t(palette[i])) << i;
    }
}

// Both ends of a range belong to it: 20-23 writes frame 23 and leaves out 19. The sample's last
// frame is 23, so 3-40 is refused as a whole, and the message names the end that does not exist.
// That is status 1, a refusal, not the usage status 2.
TEST_F(Tool, ExportFrameRanges) {
    const std::string out = (dir.path() / "range").string();
    ASSERT_EQ(Yafa({"export", sample, "-o", out, "--frames", "20-23"}).status, 0);
    EXPECT_TRUE(fs::exists(fs::path(out) / "frame_00023.png"));
    EXPECT_FALSE(fs::exists(fs::path(out) / "frame_00019.png"));
    const CommandResult bad = Yafa({"export", sample, "-o", out, "--frames", "3-40"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("frame 40 does not exist"), std::string::npos) << bad.err;
}

// A number with a minus sign counts back from the end of the 24 frames, so -1 is 23 and -3 is 21.
// A dash after a number makes a range: 20--3 is 20 to 21, -3--2 is 21 to 22, and -2- runs from 22
// to the last frame.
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
        // A directory per case, named after its list; in a shared one the files of earlier cases
        // would be counted too.
        const std::string out = (dir.path() / ("frames" + c.list)).string();
        const CommandResult r = Yafa({"export", sample, "-o", out, "--frames", c.list});
        ASSERT_EQ(r.status, 0) << c.list << ": " << r.err;
        std::vector<int> got;
        // The stem is frame_ and the number. Cutting the first six characters leaves for example
        // 00021, which stoi reads as decimal 21 whatever the leading zeros.
        for (const auto& e : fs::directory_iterator(out)) got.push_back(std::stoi(e.path().stem().string().substr(6)));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.frames) << c.list;
    }
    // -25 would be one before frame 0 of 24 and 5-3 runs backwards; the others do not parse as a
    // list. The = ties the value to its option, so that a list such as --1 cannot be taken for an
    // option of its own.
    for (const std::string bad : {"-25", "5-3", "-", "1-2-3", "--1", "x-"}) {
        const CommandResult r = Yafa({"export", sample, "-o", (dir.path() / "bad").string(), "--frames=" + bad});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << bad << ": " << r.err;
    }
}

TEST_F(Tool, RefusalsSayWhyOnOneLine) {
    // The builders below are copies of one another, changed afterwards. A copy takes the state at
    // that moment, so a change to ham or broken must come before the line that copies it if the
    // copy is to have it.
    writer::YafaBuilder ham;
    // Frame sizes follow from these figures. Planar rows take 2 bytes per plane for 16 pixels, so
    // six planes make the 12 bytes below; the 24-bit chunky frame takes 16 x 3 = 48, and the
    // one-plane frames of broken take 2.
    ham.info = {16, 1, 6, 1, 1, 0, YAFA_FLAG_HAM};
    ham.frames = {Bytes(12, 0)};
    writer::YafaBuilder deep = ham;
    deep.info = {16, 1, 24, 1, 1, 4, 0};
    deep.frames = {Bytes(48, 0)};
    writer::YafaBuilder mode5 = ham;
    mode5.info.frameMode = 5;
    writer::YafaBuilder broken = ham;
    broken.info = {16, 1, 1, 1, 3, 0, 0};
    // Frame 1 starts with a packed-data header but has nothing behind it that can be unpacked,
    // while frames 0 and 2 are plain and whole. Export can therefore go on past the bad frame and
    // end with the damaged status.
    broken.frames = {Bytes(2, 0), Bytes{'X', 'P', 'K', 'F', 0, 0, 0, 0, 'A', 'B', 'C', 'D'}, Bytes(2, 0)};
    writer::YafaBuilder noTable = broken;
    noTable.info.flags = YAFA_FLAG_DELTA;
    noTable.frames = {Bytes(2, 0), Bytes(2, 0), Bytes(2, 0)};
    // Leaves out the chunk that holds the frame table, which the delta file's export then reports
    // as missing.
    noTable.writeProf = false;
    Bytes noBody = ham.Build();
    // The last 20 bytes are the whole BODY chunk: 8 bytes of chunk header and the single 12-byte
    // frame. Changing ham's frame size means changing this number too.
    noBody.resize(noBody.size() - 20);
    // PROF directly follows FORM, the size and the type, so it starts at byte 12, the offset the
    // message is expected to give.
    Bytes profFirst = {'F', 'O', 'R', 'M', 0, 0, 0, 28, 'Y', 'A', 'F', 'A', 'P', 'R', 'O', 'F', 0, 0, 0, 4, 0, 0, 0, 0,
                       'B', 'O', 'D', 'Y', 0, 0, 0, 0};
    // Well-formed, but more than one animation may hold.
    writer::YafaBuilder hugeDelta;
    // 121 million pixels, chosen close to the limit: the message counts 1039 MiB against 1024. The
    // frame data is a mere 64 bytes, so the refusal has to come from the header's figures and not
    // from the file's size.
    hugeDelta.info = {11000, 11000, 8, 1, 1, 0, YAFA_FLAG_DELTA};
    hugeDelta.frames = {Bytes(64, 0)};
    writer::YafaBuilder hugeChunky;
    hugeChunky.info = {16384, 16384, 8, 1, 1, 4, 0};
    hugeChunky.frames = {Bytes(64, 0)};

    const struct {
        std::string what;
        std::vector<std::string> args;
        std::string says;
        // Rows that name no status expect kExitRefused. The rows that end as damaged or as a usage
        // error give theirs.
        int status = 1;
    } cases[] = {
        {"missing", {"info", (dir.path() / "nothing.yafa").string()}, "cannot open"},
        {"directory", {"info", dir.path().string()}, "is a directory"},
        {"not IFF", {"info", dir.Write("text.yafa", Bytes(40, 'x'))}, "not an IFF file"},
        {"other FORM", {"info", dir.Write("pic.iff", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'})},
         "type 'ILBM'"},
        {"no BODY", {"info", dir.Write("nobody.yafa", noBody)}, "no BODY"},
        {"mode 5", {"info", dir.Write("mode5.yafa", mode5.Build())}, "frame mode 5"},
        {"delta file over the memory budget", {"info", dir.Write("huge-delta.yafa", hugeDelta.Build())},
         "needs 1039 MiB of memory to decode its frames, more than the 1024 MiB that one animation may hold"},
        {"chunky file over the memory budget", {"export", dir.Write("huge.yafa", hugeChunky.Build()), "-o", "h.gif"},
         "needs 1537 MiB of memory to decode its frames, more than the 1024 MiB"},
        {"PROF before INFO", {"info", dir.Write("prof.yafa", profFirst)}, "PROF chunk (byte 12) before its INFO"},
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
        // Exactly one newline on stderr, so neither a second message nor a usage text may follow
        // the reason.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
    }
    // The frames around the broken one are still written.
    EXPECT_TRUE(fs::exists(dir.path() / "b" / "frame_00002.png"));
}

// A file that is no animation at all is called what it is, in the same words
// by every command that opens one; the images are the tool's own. Other
// files keep the IFF header's words.
TEST_F(Tool, FilesThatAreNoAnimationAreCalledWhatTheyAre) {
    const std::string frames = (dir.path() / "frames").string();
    const std::string gif = (dir.path() / "sample.gif").string();
    const std::string webp = (dir.path() / "sample.webp").string();
    // The form of output follows from the name: no extension gives a directory of PNG files, .gif
    // and .webp a single file. All three must exist before the table below, which feeds them back
    // in as input.
    for (const std::string& out : {frames, gif, webp}) {
        const CommandResult r = Yafa({"export", sample, "-o", out, "--frames", "0-1"});
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
    }
    const struct {
        std::string what;
        std::string path;
        std::string says;  // after the file's name
    } cases[] = {
        {"empty file", dir.Write("empty.yafa", Bytes{}), " is empty (0 bytes)"},
        {"PNG", frames + "/frame_00000.png", " is a PNG image, not a YAFA animation"},
        {"GIF", gif, " is a GIF image, not a YAFA animation"},
        {"JPEG", dir.Write("photo.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0}),
         " is a JPEG image, not a YAFA animation"},
        {"WebP", webp, " is a WebP image, not a YAFA animation"},
        {"short file", dir.Write("short.yafa", Bytes{'F', 'O', 'R', 'M', 0, 0}),
         " is not an IFF file (it does not begin with FORM, a size and a type)"},
        {"IFF of another type", dir.Write("pic.iff", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'}),
         " is an IFF FORM of type 'ILBM', not a YAFA animation"},
    };
    const std::string out = (dir.path() / "out.png").string();
    for (const auto& c : cases) {
        const std::string line = c.path + c.says;
        // Built anew for each case because the arguments and expected lines hold its path. The
        // play row runs under env with both display variables removed, so no window can open, and
        // it must still give the file's own message: the file has to be judged before a missing
        // display is.
        const struct {
            std::vector<std::string> args;
            std::string says;
        } commands[] = {
            {{"info", c.path}, "yafa: " + line + "\n"},
            {{"export", c.path, "-o", out}, "yafa: " + line + "\n"},
            {{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", YAFA_TOOL_PATH, "play", c.path}, "yafa: " + line + "\n"},
            // check's findings go to standard output.
            {{"check", c.path}, ": refused: the plug-in refuses the file: " + line + "\n"},
        };
        for (const auto& command : commands) {
            // The env row already names the tool's path in its arguments, so it is run directly;
            // the other rows go through Yafa.
            const CommandResult r = command.args[0] == "env" ? RunCommand(command.args) : Yafa(command.args);
            const std::string& said = command.args[0] == "check" ? r.out : r.err;
            EXPECT_EQ(r.status, kExitRefused) << c.what << ", " << command.args[0] << ": " << r.err;
            EXPECT_NE(said.find(command.says), std::string::npos) << c.what << ", " << command.args[0] << ": " << said;
            // For info, export and play, stderr must be this line and nothing else. The line of
            // check has text in front of the part looked for, so a search has to do there.
            if (command.args[0] != "check") {
                EXPECT_EQ(r.err, command.says) << c.what << ", " << command.args[0];
            }
        }
        // Export was given this path for every kind of wrong file, so a refused input must not
        // leave an output file behind.
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
}

// The command line as such tools are used: help and version on stdout with
// status 0, usage errors with 2 and a reason, - for standard input and output.
TEST_F(Tool, CommandLineConventions) {
    // Held as a string that may contain zero bytes; it is handed to the tool on standard input by
    // the rows that read the sample from there.
    const std::string sampleBytes = ReadFileBytes(sample);
    const std::string missing = (dir.path() / "missing.yafa").string();
    const struct {
        std::string what;
        std::vector<std::string> args;
        // Options, commands and formats that do not parse end with 2. A request that parses but
        // cannot be met, such as 24 frames for one PNG, ends with 1. With several files, one that
        // cannot be opened makes the status 1 although the others are still printed.
        int status;
        std::string out;  // stdout holds this
        std::string err;  // stderr holds this; empty: stderr stays empty
        std::string input = "";
    } cases[] = {
        {"--help", {"--help"}, 0, "Usage: yafa", ""},
        {"-h", {"-h"}, 0, "Usage: yafa", ""},
        {"help", {"help"}, 0, "Usage: yafa", ""},
        {"help lists the statuses", {"help"}, 0, "3 done, but frames were cut short", ""},
        {"help COMMAND", {"help", "export"}, 0, "--frames", ""},
        {"COMMAND --help", {"export", "--help"}, 0, "-o,--output", ""},
        {"COMMAND -h", {"info", "-h"}, 0, "--json", ""},
        {"help of no command", {"help", "nope"}, kExitUsage, "", "no command 'nope'"},
        {"--version", {"--version"}, 0, "yafa 1.2\nplug-in: $VER: yafa.zvp 1.2 (18.05.23) [macOS]", ""},
        {"no command", {}, kExitUsage, "", "a command is needed"},
        {"no file", {"info"}, kExitUsage, "", "FILE is required"},
        {"no output", {"export", sample}, kExitUsage, "", "--output is required"},
        {"two inputs to export", {"export", sample, sample, "-o", "x.gif"}, kExitUsage, "", "not expected"},
        {"unknown option", {"info", sample, "--bogus"}, kExitUsage, "", "--bogus"},
        {"unknown extension", {"export", sample, "-o", "x.jpg"}, kExitUsage, "", ".gif, .webp, .png"},
        {"stdout without a format", {"export", sample, "-o", "-"}, kExitUsage, "", "needs --format"},
        {"bad format", {"export", sample, "-o", "-", "--format", "bmp"}, kExitUsage, "", "--format"},
        {"one PNG of many frames", {"export", sample, "-o", (dir.path() / "f.png").string()}, kExitRefused, "",
         "a PNG file holds one frame, and 24 are chosen"},
        {"GIF to stdout", {"export", "-", "-o", "-", "--format", "gif"}, 0, "GIF89a", "", sampleBytes},
        {"WebP to stdout", {"export", sample, "-o", "-", "--format", "webp"}, 0, "RIFF", ""},
        {"PNG to stdout", {"export", sample, "-o", "-", "--format", "png", "--frames", "-1"}, 0, "\x89PNG", ""},
        {"info of stdin", {"info", "-"}, 0, "file:    -\nwidth:   160", "", sampleBytes},
        {"empty stdin", {"info", "-"}, kExitRefused, "", "standard input is empty"},
        {"info of several", {"info", sample, missing, sample}, kExitRefused, "file:    " + sample, "cannot open"},
        {"JSON of several", {"info", "--json", sample, sample}, 0, "[{\"file\":", ""},
        {"JSON of one", {"info", "--json", sample}, 0, "{\"file\":", ""},
    };
    for (const auto& c : cases) {
        const CommandResult r = Yafa(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.what << ": " << r.out.substr(0, 200);
        if (c.err.empty()) {
            EXPECT_TRUE(r.err.empty()) << c.what << ": " << r.err;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
            // Usage errors are held to one line as well: the reason alone, without the help text.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        }
    }
}

// Mixes a path and standard input, which appears under the name -. Finding the first entry at
// position 0 and the second behind "}," fixes the order, and the last three characters show that
// the array is closed and the line ended.
TEST_F(Tool, InfoOfSeveralFilesKeepsTheirOrder) {
    const CommandResult json = Yafa({"info", "--json", sample, "-"}, ReadFileBytes(sample));
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.find("[{\"file\":" + std::string("\"") + sample + "\""), 0u) << json.out.substr(0, 100);
    EXPECT_NE(json.out.find("},{\"file\":\"-\""), std::string::npos);
    EXPECT_EQ(json.out.substr(json.out.size() - 3), "}]\n");
    const CommandResult text = Yafa({"info", sample, sample});
    ASSERT_EQ(text.status, 0);
    EXPECT_EQ(text.out.find("file:    " + sample), 0u);
    EXPECT_NE(text.out.find("\nfile:    " + sample), std::string::npos) << "the second, after a blank line";
}

TEST_F(Tool, InfoJsonNamesTheFileSizeDurationAndFormat) {
    // Names may hold any bytes; JSON must stay valid UTF-8.
    const std::string bytes = ReadFileBytes(sample);
    const Bytes raw(bytes.begin(), bytes.end());
    const struct {
        std::string name, json;
    } names[] = {
        {"plain.yafa", "plain.yafa"},
        {"na\xc3\xafve \xe2\x98\x83.yafa", "na\xc3\xafve \xe2\x98\x83.yafa"},
        {"caf\xe9.yafa", "caf\\ufffd.yafa"},
        {"over\xc0\xaflong.yafa", "over\\ufffd\\ufffdlong.yafa"},
        {"quote\"tab\t.yafa", "quote\\\"tab\\u0009.yafa"},
    };
    for (const auto& n : names) {
        const std::string path = dir.Write(n.name, raw);
        const CommandResult r = Yafa({"info", "--json", path});
        ASSERT_EQ(r.status, 0) << n.json << ": " << r.err;
        // The directory's path is expected unescaped, so this holds as long as the temporary path
        // has no character that JSON must escape.
        const std::string dirJson = dir.path().string() + "/";
        // Found at position 0, so file, format and fileSize must remain the first three keys, in
        // this order.
        EXPECT_EQ(r.out.find("{\"file\":\"" + dirJson + n.json + "\",\"format\":\"YAFA\",\"fileSize\":" + std::to_string(raw.size()) + ","), 0u)
            << r.out.substr(0, 160);
        EXPECT_NE(r.out.find("\"duration\":6779,\"truncated\":false"), std::string::npos) << r.out.substr(0, 300);
    }
}

// With one frame chosen, a name ending in .png is the file itself, not a directory;
// CommandLineConventions has the refusal for 24 frames.
TEST_F(Tool, ExportsOneFrameToAPngFile) {
    const std::string out = (dir.path() / "seven.png").string();
    const CommandResult r = Yafa({"export", sample, "--frames", "7", "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const Png png = ReadPng(out, false);
    EXPECT_EQ(png.pixels, RgbBytes(Expand(samples::SampleFramePixels(7), samples::SamplePalette())));
    // The comparison is byte for byte, so the PNG may hold nothing that depends on the input's
    // name, the output's name or the time of writing.
    const CommandResult piped = Yafa({"export", "-", "--frames", "7", "-o", "-", "--format", "png"}, ReadFileBytes(sample));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, ReadFileBytes(out)) << "the same bytes through stdin and stdout";
}

TEST(SampleTool, HelpIsNoFileName) {
    const TempDir dir;
    // Changes into the empty directory first, so a file created from an option mistaken for a name
    // would land where is_empty finds it. In the calls below the second sh becomes $0, and "$@"
    // passes the rest to the tool unchanged.
    const std::string script = "cd '" + dir.path().string() + "' && '" YAFA_SAMPLE_TOOL_PATH "' \"$@\"";
    const CommandResult help = RunCommand({"sh", "-c", script, "sh", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("--pack"), std::string::npos) << help.out;
    const CommandResult bad = RunCommand({"sh", "-c", script, "sh", "--frobnicate"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing written";
}

// On a terminal the bar ends its line before any message: a warning after
// it, and a failure in the middle of it, which ends the command.
TEST_F(Tool, AMessageNeverSharesTheProgressBarsLine) {
    if (RunCommand({"sh", "-c", "command -v script"}).status != 0) GTEST_SKIP() << "script is not installed";
    // The bad frame is the last of three, so the bar has reached 3/3 when the warning is due. The
    // other case fails while its bar is still short of the end.
    writer::YafaBuilder broken;
    broken.info = {16, 1, 1, 1, 3, 0, 0};
    broken.frames = {Bytes(2, 0), Bytes(2, 0), Bytes{'X', 'P', 'K', 'F', 0, 0, 0, 0, 'A', 'B', 'C', 'D'}};
    const struct {
        std::string input, output, says, bar;
        int status;
    } cases[] = {
        {dir.Write("broken.yafa", broken.Build()), "out", "yafa: warning:", "3/3", 3},
        {dir.Write("endless.yafa", EndlessAnimation(2000)), "endless.webp", "plays too long for WebP", "/2000", 1},
    };
    for (const auto& c : cases) {
        const std::string command = std::string("'") + YAFA_TOOL_PATH + "' export '" + c.input + "' -o '" +
                                    (dir.path() / c.output).string() + "'";
        // script runs the command on a pseudo-terminal, which makes the tool draw its bar. With -e
        // it returns the command's status instead of its own, and /dev/null takes the transcript.
        // Both output streams arrive in r.out, since the terminal merges them.
        const CommandResult r = RunCommand({"script", "-qefc", command, "/dev/null"});
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.bar), std::string::npos) << "a bar was drawn: " << r.out;
        const size_t message = r.out.find(c.says);
        ASSERT_NE(message, std::string::npos) << r.out;
        // Goes back from the text to the prefix that starts its line. For the warning the two
        // positions are the same; for the WebP failure the text stands further along in the line.
        const size_t line = r.out.rfind("yafa: ", message);
        ASSERT_NE(line, std::string::npos) << r.out;
        // Guards the index below: at position 0, line - 1 would wrap round.
        ASSERT_GT(line, 0u);
        EXPECT_EQ(r.out[line - 1], '\n') << r.out;
        EXPECT_EQ(r.out.find("yafa: "), line) << "one message: " << r.out;
    }
}

// A terminal is neither an animation to read nor a place for one.
TEST_F(Tool, StandardStreamsOnATerminalAreRefused) {
    // A pseudo-terminal is needed here too, as the streams of a process run by the tests are not
    // terminals.
    if (RunCommand({"sh", "-c", "command -v script"}).status != 0) GTEST_SKIP() << "script is not installed";
    const std::string tool = std::string("'") + YAFA_TOOL_PATH + "'";
    const struct {
        std::string command, says;
    } cases[] = {
        {tool + " info -", "yafa: standard input is a terminal"},
        {tool + " export '" + sample + "' -o - --format gif", "yafa: standard output is a terminal"},
    };
    for (const auto& c : cases) {
        const CommandResult r = RunCommand({"script", "-qefc", c.command, "/dev/null"});
        EXPECT_EQ(r.status, 1) << c.command;
        // Position 0 means that no image data or other output reached the terminal before the
        // refusal.
        EXPECT_EQ(r.out.find(c.says), 0u) << r.out;
    }
}

// The bash completion offers the commands and, for each, every option its
// --help lists, and the values of --format.
TEST(Completion, OffersEveryCommandAndOption) {
    const std::string bashCompletion = "/usr/share/bash-completion/bash_completion";
    if (!fs::exists(bashCompletion)) GTEST_SKIP() << "bash-completion is not installed";
    // Sets by hand the variables bash fills in before it calls a completion function, then prints
    // the replies one to a line. read drops a trailing blank, so an empty word is added for it:
    // "yafa " becomes two words with index 1, which asks for a command, just as "yafa ex" does
    // with a word begun.
    const std::string script = "source " + bashCompletion + "; source '" YAFA_COMPLETION_PATH "'\n" + R"(
COMP_LINE="$1"; COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMPREPLY=(); _yafa; printf '%s\n' "${COMPREPLY[@]}"
)";
    const auto complete = [&](const std::string& line) {
        // The second bash becomes $0 of the script and the line its $1.
        const CommandResult r = RunCommand({"bash", "-c", script, "bash", line});
        EXPECT_EQ(r.status, 0) << line << ": " << r.err;
        return r.out;
    };
    // Compared whole, so the order of the commands counts, and a new command has to be added here
    // and to the loop below.
    EXPECT_EQ(complete("yafa "), "info\nexport\nplay\ncreate\nthumbnail\ncheck\nhelp\n");
    EXPECT_EQ(complete("yafa ex"), "export\n");
    EXPECT_EQ(complete("yafa export a.yafa --format "), "gif\nwebp\npng\n");
    for (const std::string command : {"info", "export", "play", "create", "thumbnail", "check"}) {
        const std::string offered = complete("yafa " + command + " a.yafa -");
        // Kept in a variable because the regex iterators point into the string; it must outlive
        // the loop.
        const std::string help = Yafa({command, "--help"}).out;
        // An option has to follow a line start, a blank or a comma, so the hyphen inside a word
        // such as plug-in does not count. "-o,--output" gives two matches, -o and --output; the
        // second group is the name without the character before it.
        const std::regex option("(^|[ ,])(--?[a-z][a-z-]*)");
        for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[2];
            // The newline makes the name match up to its end: --frame would not be satisfied by an
            // offered --frames.
            EXPECT_NE(offered.find(name + "\n"), std::string::npos) << command << " " << name;
        }
    }
}

}  // namespace
}  // namespace yafa::test

// yafa play in a real window on a virtual X server: screenshots of the screen
// and the window titles show what a person would see.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

#include "samples/sample_animation.h"
#include "support/plugin_fixture.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

namespace yafa::test {
namespace {

using Image = std::vector<uint32_t>;  // 0x00RRGGBB

// Left at 0 x 0 with no pixels when ReadPng fails, which ShownFrame turns into -1 instead of
// reading pixels that are not there.
struct Screenshot {
    int width = 0, height = 0;
    Image pixels;
};

// Uses libpng's simplified interface, which wants the struct zeroed and its version set before the
// first call. The format is chosen after the header is read, since that read fills it in from the
// file, and before PNG_IMAGE_SIZE, which depends on it. The size is stored only once all pixels
// have been read.
Screenshot ReadPng(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Screenshot shot;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return shot;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return shot;
    shot.width = int(image.width);
    shot.height = int(image.height);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        // Packs the three bytes of a pixel into the Image layout: 0x30, 0x80, 0xC0 become
        // 0x3080C0.
        shot.pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    }
    return shot;
}

// A file that cannot be opened reads as empty text, in which FindWindow then finds no window.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The player's window as xwininfo lists it: its title and where it is.
struct Window {
    bool found = false;
    std::string title;
    int width = 0, height = 0, x = 0, y = 0;
};

// Picks the window whose title contains titlePart out of xwininfo's tree; found stays false when
// there is none, and the last match wins when there are several. A line such as "sample.yafa -
// frame 3 of 24": (...) 320x240+160+120 gives the size and then the first pair of offsets. Those
// are relative to the parent window, and serve as screen positions because the scripts start no
// window manager that would put a frame around the player.
Window FindWindow(const std::string& tree, const std::string& titlePart) {
    const std::regex line("\"([^\"]*)\": \\([^)]*\\)\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)");
    Window w;
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[1].str().find(titlePart) == std::string::npos) continue;
        w = Window{true, m[1], std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
    }
    return w;
}

// The window's area of the screen at zoom: which of the frames it shows, or -1.
int ShownFrame(const Screenshot& shot, const Window& w, const std::vector<Image>& frames, int width, int zoom) {
    // A window partly off the screen would index outside the screenshot or wrap into the next row,
    // so it is turned down before any pixel is read.
    if (w.x < 0 || w.y < 0 || w.x + w.width > shot.width || w.y + w.height > shot.height) return -1;
    // The height follows from the first frame's pixel count, so frames must not be empty and every
    // frame must have the same size.
    const int height = int(frames.front().size()) / width;
    if (w.width != width * zoom || w.height != height * zoom) return -1;
    for (size_t f = 0; f < frames.size(); ++f) {
        bool same = true;
        for (int y = 0; y < w.height && same; ++y) {
            for (int x = 0; x < w.width && same; ++x) {
                // Each frame pixel covers a zoom x zoom square: at zoom 2 the window's pixel (5,
                // 3) must equal the frame's pixel (2, 1). One differing pixel ends both loops, and
                // the next frame is tried.
                same = shot.pixels[size_t(w.y + y) * size_t(shot.width) + size_t(w.x + x)] ==
                       frames[f][size_t(y / zoom) * size_t(width) + size_t(x / zoom)];
            }
        }
        if (same) return int(f);
    }
    return -1;
}

// Shell helpers for the scripts that drive the player on the virtual screen.
const char* const kScriptHelpers = R"(
tree() { xwininfo -root -tree 2>/dev/null; }
# Waits until a window title holds $1 and prints the whole tree then.
wait_title() {
  i=0
  while [ $i -lt 150 ]; do
    t=$(tree)
    case "$t" in *"$1"*) printf '%s\n' "$t"; return 0;; esac
    sleep 0.1; i=$((i + 1))
  done
  printf '%s\n' "$t"; return 1
}
# A moment later: the window tree and the screen into $DIR, then the player $p ends.
shoot_and_stop() {
  sleep 0.5
  tree >"$DIR/tree"
  import -window root "$DIR/shot.png"
  kill -TERM $p; wait $p; echo "player $?"
}
)";

// Gives each test its own directory holding the sample file, and the pixels expected for every
// frame. OnScreen runs a shell script on a virtual screen, the script leaves window trees and
// screenshots in that directory, and the test reads them back with ReadText and ReadPng.
class Player : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunCommand({"sh", "-c", "command -v xvfb-run"}).status != 0) GTEST_SKIP() << "xvfb-run is not installed";
    }

    std::string Path(const std::string& name) const { return (dir.path() / name).string(); }

    // Runs body on a fresh 640 x 480 screen; $YAFA is the tool and $DIR this test's directory.
    CommandResult OnScreen(const std::string& body, const std::string& env = "") const {
        // SDL's X11 and D-Bus back ends keep some allocations to the end of the process.
        const std::string script = std::string(kScriptHelpers) +
                                   "export ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\"\n" + env + "\nYAFA='" +
                                   YAFA_TOOL_PATH + "'\nDIR='" + dir.path().string() + "'\n" + body;
        // Tests may run side by side: each starts looking for a free display
        // at its own number, and tries again when another took it first.
        const std::string first = std::to_string(100 + getpid() % 500);
        // The port of call is a number from 100 to 599 taken from the process id; process 1234
        // starts at 334. Only xvfb-run's own start failure leads to another attempt, three in all,
        // so a script that fails for a different reason is reported at once.
        CommandResult r;
        for (int attempt = 0; attempt < 3; ++attempt) {
            r = RunCommand(
                {"timeout", "120", "xvfb-run", "-a", "-n", first, "-s", "-screen 0 640x480x24", "sh", "-c", script});
            if (r.status == 0 || r.err.find("Xvfb failed to start") == std::string::npos) break;
        }
        return r;
    }

    // Must stay declared above sample, whose initializer already writes into it; members are
    // initialized in the order of their declaration.
    TempDir dir;
    std::string sample = dir.Write("sample.yafa", samples::MakeSampleAnimation());
    std::vector<Image> frames = [] {
        std::vector<Image> out;
        for (int n = 0; n < samples::kSampleFrames; ++n) {
            out.push_back(Expand(samples::SampleFramePixels(n), samples::SamplePalette()));
        }
        return out;
    }();
};

// Plays the sample once per renderer setting and compares a screenshot with every frame, pixel by
// pixel.
TEST_F(Player, ShowsTheSamplesFramesAtTheirZoom) {
    // Whatever renderer SDL picks first, and the software one it falls back to.
    for (const std::string env : {"", "export SDL_RENDER_DRIVER=software"}) {
        const CommandResult r = OnScreen(R"(
"$YAFA" play "$DIR/sample.yafa" --zoom 2 --quit-after 60000 2>"$DIR/err" & p=$!
wait_title ' of 24' >/dev/null
shoot_and_stop
)",
                                         env);
        // The script ends with echo, so status 0 only says that the script ran to its end. The
        // player's own exit status is in the printed "player 0", which is why both are checked.
        ASSERT_EQ(r.status, 0) << env << r.err;
        EXPECT_NE(r.out.find("player 0"), std::string::npos) << env << ": " << r.out << ReadText(Path("err"));
        const Window w = FindWindow(ReadText(Path("tree")), "sample.yafa - frame ");
        ASSERT_TRUE(w.found) << ReadText(Path("tree"));
        // Playback goes on while the script works, so any frame number is accepted here, together
        // with any of three frame durations.
        EXPECT_TRUE(std::regex_match(w.title, std::regex("sample\\.yafa - frame \\d+ of 24 - (1000|80|4019) ms")))
            << w.title;
        const Screenshot shot = ReadPng(Path("shot.png"));
        const int shown = ShownFrame(shot, w, frames, samples::kSampleWidth, 2);
        // The tree and the screenshot are taken one after the other and a frame change may fall
        // between them, so the picture need not be the frame the title names.
        EXPECT_GE(shown, 0) << env << ": the window at " << w.x << "," << w.y << " " << w.width << "x" << w.height
                            << " shows none of the sample's frames";
    }
}

// Playback is paused before any stepping, so that only the keys change the frame. With k the
// paused frame, Right Right Left ends at k + 1, and two more Left at k - 1, written as k + 23 to
// stay positive before the modulo. Paused at 23, the expected frames are 0 and 22, which also
// covers the wrap at the end.
TEST_F(Player, KeysPauseStepAndZoom) {
    const CommandResult r = OnScreen(R"(
"$YAFA" play "$DIR/sample.yafa" --zoom 1 --quit-after 60000 2>"$DIR/err" & p=$!
wait_title ' of 24' >/dev/null
xdotool search --sync --name 'sample.yafa' windowfocus --sync
xdotool key space
wait_title 'paused' >"$DIR/paused"
k=$(sed -n 's/.*frame \([0-9]*\) of 24.*paused.*/\1/p' "$DIR/paused")
xdotool key Right Right Left
wait_title "frame $(( (k + 1) % 24 )) of 24" >"$DIR/stepped"
sleep 0.3
import -window root "$DIR/stepped.png"
xdotool key Left Left
wait_title "frame $(( (k + 23) % 24 )) of 24" >"$DIR/back"
sleep 0.3
import -window root "$DIR/back.png"
xdotool key plus plus minus
sleep 0.5
tree >"$DIR/zoomed"
xdotool key q
wait $p; echo "player $? paused at $k"
)");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("player 0"), std::string::npos) << r.out << ReadText(Path("err"));
    // The match refers to text inside r.out, which therefore has to outlive k. If sed found no
    // number, the pattern does not match and k is empty, which the assertion below catches before
    // std::stoi could throw.
    const std::smatch k = [&] {
        std::smatch m;
        std::regex_search(r.out, m, std::regex("paused at (\\d+)"));
        return m;
    }();
    ASSERT_FALSE(k.empty()) << r.out;
    const int paused = std::stoi(k[1]);
    const struct {
        std::string tree, shot;
        int frame;
    } steps[] = {{"stepped", "stepped.png", (paused + 1) % 24}, {"back", "back.png", (paused + 23) % 24}};
    // The title and the picture are checked separately: a player that updated only one of them
    // would pass one check and fail the other.
    for (const auto& s : steps) {
        const std::string title = "sample.yafa - frame " + std::to_string(s.frame) + " of 24";
        const Window w = FindWindow(ReadText(Path(s.tree)), title);
        ASSERT_TRUE(w.found) << title << " in " << ReadText(Path(s.tree));
        EXPECT_NE(w.title.find("paused"), std::string::npos) << w.title;
        EXPECT_EQ(ShownFrame(ReadPng(Path(s.shot)), w, frames, samples::kSampleWidth, 1), s.frame) << s.tree;
    }
    const Window zoomed = FindWindow(ReadText(Path("zoomed")), "sample.yafa - frame ");
    EXPECT_EQ(zoomed.width, samples::kSampleWidth * 2) << "+ + - from zoom 1";
    EXPECT_EQ(zoomed.height, samples::kSampleHeight * 2);
}

// Frame 0 is good and frame 1 cannot be decoded. The long delay of frame 1 keeps its error title
// up while the script takes the tree and the screenshot.
TEST_F(Player, AFrameThatFailsNamesItselfAndTheLastGoodOneStays) {
    writer::YafaBuilder broken;
    broken.info = {16, 2, 1, 1, 3, 0, 0};
    broken.palette = {0x102030, 0xF0E0D0};
    broken.delays = {1, 1000, 1};  // frame 1 would be shown for 20 s
    // Each frame is 16 x 2 pixels in one plane, two bytes a row, the highest bit leftmost. In
    // frame 0 the byte 0xF0 gives four pixels of colour 1 and four of colour 0, as listed in first
    // below. Frame 1 has an XPKF header naming the packer ABCD.
    broken.frames = {Bytes{0xF0, 0x0F, 0x55, 0xAA}, Bytes{'X', 'P', 'K', 'F', 0, 0, 0, 0, 'A', 'B', 'C', 'D'},
                     Bytes(4, 0)};
    dir.Write("broken.yafa", broken.Build());
    const CommandResult r = OnScreen(R"(
"$YAFA" play "$DIR/broken.yafa" --zoom 4 --quit-after 60000 2>"$DIR/err" & p=$!
wait_title 'error' >"$DIR/tree"
sleep 0.3
import -window root "$DIR/shot.png"
kill -TERM $p; wait $p; echo "player $?"
)");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("player 0"), std::string::npos) << r.out << ReadText(Path("err"));
    const Window w = FindWindow(ReadText(Path("tree")), "broken.yafa");
    ASSERT_TRUE(w.found) << ReadText(Path("tree"));
    EXPECT_EQ(w.title,
              "broken.yafa - frame 1 of 3 - error: frame 1 could not be decoded: its XPKF ABCD data are damaged or use an unknown packer");
    const Image first = {0xF0E0D0, 0xF0E0D0, 0xF0E0D0, 0xF0E0D0, 0x102030, 0x102030, 0x102030, 0x102030,
                         0x102030, 0x102030, 0x102030, 0x102030, 0xF0E0D0, 0xF0E0D0, 0xF0E0D0, 0xF0E0D0,
                         0x102030, 0xF0E0D0, 0x102030, 0xF0E0D0, 0x102030, 0xF0E0D0, 0x102030, 0xF0E0D0,
                         0xF0E0D0, 0x102030, 0xF0E0D0, 0x102030, 0xF0E0D0, 0x102030, 0xF0E0D0, 0x102030};
    // With first as the only candidate, the answer is 0 for an exact match and -1 for anything
    // else, including a blank window.
    EXPECT_EQ(ShownFrame(ReadPng(Path("shot.png")), w, {first}, 16, 4), 0) << "frame 0 stays on screen";
}

// An animation larger than the screen opens at a zoom below 1 that fits it,
// its shape kept.
TEST_F(Player, ALargeAnimationIsFittedToTheScreen) {
    writer::YafaBuilder large;
    large.info = {1280, 960, 8, 0, 1, 4, 0};
    large.palette = {0x3080C0};
    // Every pixel has the one palette colour, so scaling cannot blend in another and the centre
    // can be compared exactly.
    large.frames = {Bytes(1280 * 960, 0)};
    dir.Write("large.yafa", large.Build());
    const CommandResult r = OnScreen(R"(
"$YAFA" play "$DIR/large.yafa" --quit-after 60000 2>"$DIR/err" & p=$!
wait_title ' of 1' >/dev/null
shoot_and_stop
)");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("player 0"), std::string::npos) << r.out << ReadText(Path("err"));
    const Window w = FindWindow(ReadText(Path("tree")), "large.yafa - frame ");
    ASSERT_TRUE(w.found) << ReadText(Path("tree"));
    // Three quarters of the 640 x 480 screen.
    EXPECT_EQ(w.width, 480);
    // 1280 x 960 has the screen's 4:3 shape, so both sides shrink by the same 0.375: 1280 becomes
    // 480 and 960 becomes 360.
    EXPECT_EQ(w.height, 360);
    const Screenshot shot = ReadPng(Path("shot.png"));
    // Stops the test before the pixel lookup when the screenshot could not be read and has no
    // pixels.
    ASSERT_GT(shot.width, w.x + w.width / 2);
    EXPECT_EQ(shot.pixels[size_t(w.y + w.height / 2) * size_t(shot.width) + size_t(w.x + w.width / 2)], 0x3080C0u);
}

// The window may be resized; the picture then fills it as far as its shape allows.
TEST_F(Player, AResizedWindowShowsThePictureFitted) {
    // The player is paused before the resize, so the new picture has to come from the resize
    // itself and not from the next frame being drawn.
    const CommandResult r = OnScreen(R"(
"$YAFA" play "$DIR/sample.yafa" --zoom 2 --quit-after 60000 2>"$DIR/err" & p=$!
wait_title ' of 24' >/dev/null
id=$(xdotool search --sync --name 'sample.yafa')
xprop -id "$id" WM_NORMAL_HINTS >"$DIR/hints"
xdotool key --window "$id" space
wait_title 'paused' >/dev/null
xdotool windowsize --sync "$id" 480 240
shoot_and_stop
)");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("player 0"), std::string::npos) << r.out << ReadText(Path("err"));
    const std::string hints = ReadText(Path("hints"));
    // A maximum equal to the opening size would mark the window as one of fixed size.
    EXPECT_EQ(hints.find("program specified maximum size: 320 by 240"), std::string::npos) << hints;
    Window w = FindWindow(ReadText(Path("tree")), "sample.yafa - frame ");
    ASSERT_TRUE(w.found) << ReadText(Path("tree"));
    ASSERT_EQ(w.width, 480);
    ASSERT_EQ(w.height, 240);
    // Zoom 2 still, in the middle, with black on either side.
    const Screenshot shot = ReadPng(Path("shot.png"));
    // The 320 pixels of picture leave 160 of the 480 free, a bar of 80 on each side; x 40 is the
    // middle of the left one.
    EXPECT_EQ(shot.pixels[size_t(w.y + 120) * size_t(shot.width) + size_t(w.x + 40)], 0u);
    // Narrows the window to the picture between the bars, since ShownFrame insists on a size of
    // exactly frame times zoom.
    w.x += 80;
    w.width = 320;
    EXPECT_GE(ShownFrame(shot, w, frames, samples::kSampleWidth, 2), 0);
}

// Without a display: one line and status 1 at once, not a window nowhere.
TEST(PlayerWithoutDisplay, IsRefusedAtOnce) {
    const TempDir dir;
    const std::string sample = dir.Write("sample.yafa", samples::MakeSampleAnimation());
    // The first environment names no display at all; the second names one that is expected to have
    // no server behind it.
    const std::vector<std::string> environments[] = {
        {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"},
        {"env", "-u", "WAYLAND_DISPLAY", "DISPLAY=:987"},
    };
    // SDL's X11 back end keeps an allocation when it finds no server.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appended after the options already set, because the sanitizer lets a later setting override
    // an earlier one.
    const std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    for (std::vector<std::string> args : environments) {
        // env takes assignments only before the command, so noLeakCheck comes first. A player that
        // hangs is ended by timeout with status 124, which fails the check for 1.
        args.insert(args.end(), {noLeakCheck, "timeout", "20", YAFA_TOOL_PATH, "play", sample});
        const CommandResult r = RunCommand(args);
        EXPECT_EQ(r.status, 1) << args[3];
        EXPECT_EQ(r.err.find("yafa: cannot play " + sample + ": there is no display to show it on"), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

}  // namespace
}  // namespace yafa::test

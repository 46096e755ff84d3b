// Output is never destroyed or half-written: the tool writes to a temporary
// file beside the target and renames it into place when complete; a failure
// or a signal leaves what was there before, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "samples/sample_animation.h"
#include "support/hostile_fixtures.h"
#include "support/plugin_fixture.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/yafa_tool.h"

namespace yafa::test {
namespace {

namespace fs = std::filesystem;

// Put in place of an output before the tool runs and compared afterwards, so that any write,
// truncation or removal shows.
const std::string kPrecious = "precious, not to be lost\n";

// Files the tool left beside its outputs while writing them.
std::vector<std::string> Leftovers(const fs::path& dir) {
    std::vector<std::string> found;
    // Recursive, because frame exports write into a subdirectory. The hyphen in the pattern keeps
    // inputs such as sample.yafa from matching.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.path().filename().string().find(".yafa-") != std::string::npos) found.push_back(e.path().string());
    }
    return found;
}

// frames of 24-bit noise: slow to quantise for GIF, large as PNG.
Bytes NoiseAnimation(int width, int height, int frames) {
    writer::YafaBuilder b;
    b.info = {uint16_t(width), uint16_t(height), 24, 0, uint16_t(frames), 4, 0};
    b.delays.assign(size_t(frames), 100);
    // The fixed seed gives the same noise, and so the same amount of work, on every run.
    std::mt19937 rng(7);
    for (int f = 0; f < frames; ++f) {
        Bytes frame(size_t(width) * size_t(height) * 3);
        for (uint8_t& v : frame) v = uint8_t(rng());
        b.frames.push_back(std::move(frame));
    }
    return b.Build();
}

// Frames whose delays add up to more than WebP's timestamps hold (2^31 ms):
// the export fails in its middle.
class OutputSafety : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir.path() / name).string(); }
    // Writes kPrecious under the name, replacing what is there, and returns the path. Tests call
    // it again before each run that reuses a name.
    std::string Precious(const std::string& name) const {
        return dir.Write(name, {reinterpret_cast<const uint8_t*>(kPrecious.data()), kPrecious.size()});
    }

    // Must stay declared before sample, whose initialiser writes into it: members are initialised
    // in the order of declaration.
    TempDir dir;
    std::string sample = dir.Write("sample.yafa", samples::MakeSampleAnimation());
};

TEST_F(OutputSafety, AnExistingOutputSurvivesAFailedExport) {
    writer::YafaBuilder mode5;
    mode5.info = {16, 1, 6, 0, 1, 5, 0};
    mode5.frames = {Bytes(12, 0)};
    const std::string bad = dir.Write("mode5.yafa", mode5.Build());
    const std::string endless = dir.Write("endless.yafa", EndlessAnimation(33000));
    const struct {
        std::string what, input, output;
        std::vector<std::string> extra;
        std::string says;
    } cases[] = {
        {"refused input to WebP", bad, "p.webp", {}, "frame mode 5"},
        {"refused input to GIF", bad, "p.gif", {}, "frame mode 5"},
        {"refused input to PNG", bad, "p.png", {}, "frame mode 5"},
        {"no such frame", sample, "p.gif", {"--frames", "30"}, "frame 30 does not exist"},
        {"over the pixel limit", sample, "p.webp", {"--limit-pixels", "1000"}, "--limit-pixels"},
        {"failing in the middle", endless, "p.webp", {}, "plays too long for WebP"},
    };
    for (const auto& c : cases) {
        const std::string out = Precious(c.output);
        std::vector<std::string> args = {"export", c.input, "-o", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CommandResult r = Yafa(args);
        EXPECT_EQ(r.status, kExitRefused) << c.what;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(ReadFileBytes(out), kPrecious) << c.what;
        EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{}) << c.what;
    }
}

// The output is refused at once, with the system's reason, before anything is
// decoded: with frames that fail, the message is about the output alone.
TEST_F(OutputSafety, AnOutputThatCannotBeCreatedIsRefusedFirst) {
    writer::YafaBuilder broken;
    broken.info = {16, 1, 1, 0, 2, 3, 0};
    // Frame 0 has the XPKF tag but no valid packed data, so decoding it would bring up a different
    // message. The exact comparison of r.err below depends on that to show that the output was
    // checked first.
    broken.frames = {Bytes{'X', 'P', 'K', 'F', 0, 0, 0, 0, 'A', 'B', 'C', 'D'}, Bytes(2, 0)};
    const std::string input = dir.Write("broken.yafa", broken.Build());
    // A plain file, used below both as the parent of an output and as the directory for frames.
    const std::string file = Precious("file");
    // A path without an extension means a directory of frames, of which only the last level would
    // be created. /dev/full can be opened but refuses each write, so there the reason comes from
    // writing and not from creating.
    const struct {
        std::string output, says;
        std::vector<std::string> extra = {};
    } cases[] = {
        {Path("nowhere/out.gif"), "cannot create " + Path("nowhere/out.gif") + ": No such file or directory"},
        {file + "/out.webp", "cannot create " + file + "/out.webp: Not a directory"},
        {Path("a/b/frames"), "cannot create the directory " + Path("a/b/frames") + ": No such file or directory"},
        {file, "cannot write frames into " + file + ": it is not a directory"},
        {"/dev/stdout.gif", "cannot create /dev/stdout.gif: /dev holds devices, not files (for standard output give -o -)"},
        {"/dev/full", "cannot write /dev/full: No space left on device", {"--format", "gif"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"export", input, "-o", c.output};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CommandResult r = Yafa(args);
        EXPECT_EQ(r.status, kExitRefused) << c.output;
        EXPECT_EQ(r.err, "yafa: " + c.says + "\n") << c.output;
    }
    EXPECT_FALSE(fs::exists(Path("nowhere"))) << "no directory is made for a file's path";
    EXPECT_FALSE(fs::exists(Path("a")));
    EXPECT_FALSE(fs::exists("/dev/stdout.gif"));
    EXPECT_EQ(ReadFileBytes(file), kPrecious);
    // Devices that take anything take the animation as it comes.
    EXPECT_EQ(Yafa({"export", sample, "-o", "/dev/null", "--format", "webp"}).status, 0);
    // One frame to .png with many chosen: neither a file nor a directory appears.
    EXPECT_EQ(Yafa({"export", sample, "-o", Path("many.png")}).status, kExitRefused);
    EXPECT_FALSE(fs::exists(Path("many.png")));
    // Root is not held back by permission bits, so the export would succeed and the check would
    // mean nothing.
    if (geteuid() != 0) {
        fs::create_directory(Path("ro"));
        fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
        const CommandResult r = Yafa({"export", sample, "-o", Path("ro/out.gif")});
        EXPECT_EQ(r.err, "yafa: cannot create " + Path("ro/out.gif") + ": Permission denied\n");
        // Without write permission nothing in the directory could be created or removed, so it is
        // given back before the test ends.
        fs::permissions(Path("ro"), fs::perms::owner_all);
    }
}

TEST_F(OutputSafety, AReplacedFileKeepsItsModeAndItsLinks) {
    const std::string kept = Precious("kept.gif");
    // 0600 differs from the 0640 that the umask below gives a new file, so a mode taken from the
    // temporary file would be noticed.
    chmod(kept.c_str(), 0600);
    const std::string target = Precious("target.webp");
    fs::create_symlink(target, Path("link.webp"));
    // The umask is set in a shell so that the test process keeps its own. exec puts the tool in
    // the shell's place, so r.status is the tool's. The second "sh" in the call fills $0, and the
    // remaining arguments arrive as "$@".
    const std::string script = "umask 027; exec '" YAFA_TOOL_PATH "' \"$@\"";
    for (const std::string& out : {kept, Path("new.gif"), Path("link.webp")}) {
        const CommandResult r = RunCommand({"sh", "-c", script, "sh", "export", sample, "-o", out});
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
    }
    struct stat st {};
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permission and set-id bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the replaced file's mode";
    ASSERT_EQ(stat(Path("new.gif").c_str(), &st), 0);
    // 0666 without the bits of 027 is 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "a new file's mode from the umask";
    // Renaming onto the link's own path would put a regular file in its place, so the tool has to
    // follow the link first. The content is therefore checked through target.
    EXPECT_TRUE(fs::is_symlink(Path("link.webp")));
    EXPECT_EQ(ReadFileBytes(target).substr(0, 4), "RIFF") << "the file the link points to is replaced";
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
}

// Waits until pred holds, for at most a minute.
template <typename Pred>
bool WaitFor(Pred pred) {
    // 6,000 tries 10 ms apart make the minute; the time pred itself takes comes on top. The first
    // try is made before any sleep.
    for (int i = 0; i < 6000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(OutputSafety, AnInterruptedExportLeavesTheOldFileAndNoPart) {
    // 60 frames of 320 x 240 x 3 = 230,400 bytes of noise keep the export busy long enough for the
    // signal to arrive while it is running.
    const std::string input = dir.Write("noise.yafa", NoiseAnimation(320, 240, 60));
    // Each signal gets its own run, with the old file written afresh.
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string out = Precious("old.gif");
        Process p({YAFA_TOOL_PATH, "export", input, "-o", out});
        // Interrupted once frames are being written into the temporary file.
        const bool writing = WaitFor([&] {
            for (const std::string& f : Leftovers(dir.path())) {
                std::error_code ec;
                if (fs::file_size(f, ec) > 20000) return true;
            }
            return false;
        });
        // An export that ended too early would leave nothing to interrupt, and the checks below
        // would pass without testing anything.
        ASSERT_TRUE(writing) << "no frames written";
        kill(p.pid(), sig);
        const CommandResult r = p.Wait();
        // The tool has to die by the signal itself. Cleaning up and then exiting with a status
        // would fail here.
        EXPECT_EQ(r.signal, sig) << "ended by the signal, as its parent should see: " << r.err;
        EXPECT_EQ(ReadFileBytes(out), kPrecious);
        EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
    }
}

TEST_F(OutputSafety, AnInterruptedFrameExportLeavesOnlyWholeFrames) {
    const std::string input = dir.Write("noise.yafa", NoiseAnimation(640, 480, 40));
    const fs::path frames = dir.path() / "frames";
    // Has to exist before Precious can write the old frame into it.
    fs::create_directory(frames);
    // The last of the 40 frames, which are numbered from 0. A single worker would still have 35
    // frames to write between frame 3 and this one.
    const std::string old = Precious("frames/frame_00039.png");
    // One worker: with one per core the last frame could be written before
    // the signal comes.
    Process p({YAFA_TOOL_PATH, "export", input, "-o", frames.string(), "-j", "1"});
    // A name appears only when its frame is complete, so this one shows that the export is well
    // under way.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(frames / "frame_00003.png"); }));
    kill(p.pid(), SIGINT);
    const CommandResult r = p.Wait();
    EXPECT_EQ(r.signal, SIGINT) << r.err;
    EXPECT_EQ(Leftovers(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(ReadFileBytes(old), kPrecious) << "not reached before the signal";
    for (const auto& e : fs::directory_iterator(frames)) {
        // Holds kPrecious, which is no PNG.
        if (e.path() == old) continue;
        // The IEND chunk is 12 bytes: a length of 4, the type of 4 and a checksum of 4, so the
        // type starts 8 bytes before the end. With a file shorter than that substr throws, which
        // also fails the test.
        const std::string png = ReadFileBytes(e.path().string());
        // A whole PNG ends with its IEND chunk.
        EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << e.path();
    }
}

}  // namespace
}  // namespace yafa::test

// Input that is cut short or asks for more than it holds: the tool says so,
// ends with its own statuses, and refuses oversized jobs before any work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "samples/sample_animation.h"
#include "support/plugin_fixture.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/yafa_tool.h"

namespace yafa::test {
namespace {

namespace fs = std::filesystem;

// Members are initialised in the order they are declared, and each default uses those above it:
// the cut size comes from the sample's bytes, and the cut file needs both that size and the
// directory. Moving one up would read a member not yet built. Each test gets its own fixture, so
// files left by one test are not seen by another.
class DamagedInput : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir.path() / name).string(); }

    TempDir dir;
    Bytes sampleBytes = samples::MakeSampleAnimation();
    // The sample cut in the middle of frame 6: frames 6 to 23 lie past the end.
    size_t cutSize = CutInFrameSix(sampleBytes);
    std::string cutBytes = std::to_string(cutSize);
    std::string cut = dir.Write("cut.yafa", Bytes(sampleBytes.begin(), sampleBytes.begin() + long(cutSize)));

    // The BODY's frames end the file (with a pad byte when their sum is odd).
    static size_t CutInFrameSix(const Bytes& file) {
        // The cut is found by counting back from the end of the file, so it needs no knowledge of
        // the headers' length.
        const std::vector<Bytes> frames = samples::SampleStoredFrames();
        size_t sum = 0;
        for (const Bytes& f : frames) sum += f.size();
        // The pad byte is not part of the frames' sum: with 101 bytes of frames, sum & 1 is 1 and
        // the frames start 102 bytes before the end.
        size_t start = file.size() - sum - (sum & 1);
        for (int i = 0; i < 6; ++i) start += frames[size_t(i)].size();
        // Half of the size rounds down, so a frame 6 of 7 bytes keeps 3. The frame must not be
        // empty, or the cut would fall at its end and not inside it.
        return start + frames[6].size() / 2;
    }
};

TEST_F(DamagedInput, InfoMarksTheFramesPastTheEnd) {
    const CommandResult r = Yafa({"info", cut});
    EXPECT_EQ(r.status, kExitDamaged);
    // The whole of standard error is compared, so a second warning or any other line would fail
    // here too.
    EXPECT_EQ(r.err, "yafa: warning: frames 6-23 of " + cut + " lie past its end (the file has " + cutBytes + " bytes)\n");
    for (int frame = 0; frame < 24; ++frame) {
        // The newline and spaces before the number and the space after it keep frame 1 from
        // matching the rows of frames 10 to 19. The rest of the pattern takes the row up to its
        // line end, which the check below relies on.
        const std::regex row("\\n +" + std::to_string(frame) + " [^\\n]*");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, row)) << frame;
        // Checked both ways: rows 0 to 5 must not carry the mark, rows 6 to 23 must.
        EXPECT_EQ(m.str().ends_with("past the end of the file"), frame >= 6) << m.str();
    }
    const CommandResult json = Yafa({"info", "--json", cut});
    EXPECT_EQ(json.status, kExitDamaged);
    EXPECT_NE(json.out.find("\"fileSize\":" + cutBytes), std::string::npos);
    EXPECT_NE(json.out.find("\"truncated\":true"), std::string::npos);
    EXPECT_NE(json.out.find("\"index\":5,\"delay\":80,\"storage\":\"stored\",\"offset\":"), std::string::npos);
    // [^}]* cannot leave the object of frame 5, so another frame's pastEnd cannot satisfy the
    // search. Frames 5 and 6 are the two sides of the cut.
    EXPECT_EQ(std::regex_search(json.out, std::regex("\"index\":5,[^}]*\"pastEnd\":false")), true);
    EXPECT_EQ(std::regex_search(json.out, std::regex("\"index\":6,[^}]*\"pastEnd\":true")), true);
}

TEST_F(DamagedInput, ExportNamesTheFramesAndEndsWithItsOwnStatus) {
    const std::string warning = "yafa: warning: frames 6-23 of " + cut +
                                " lie past its end (the file has " + cutBytes + " bytes) and were decoded from zero-filled data\n";
    for (const std::string out : {"frames", "cut.webp"}) {
        const CommandResult r = Yafa({"export", cut, "-o", Path(out)});
        EXPECT_EQ(r.status, kExitDamaged) << out;
        EXPECT_EQ(r.err, warning) << out;
        EXPECT_TRUE(fs::exists(Path(out))) << "the export is complete: " << out;
    }
    // Only chosen frames count towards the warning. Of "7,2", frame 2 is whole and goes unnamed,
    // so both outputs get the same message, in the singular.
    for (const std::string out : {"some.webp", "seven.png"}) {
        const CommandResult some = Yafa({"export", cut, "-o", Path(out), "--frames", out == "seven.png" ? "7" : "7,2"});
        EXPECT_EQ(some.status, kExitDamaged) << out;
        EXPECT_EQ(some.err, "yafa: warning: frame 7 of " + cut +
                                " lies past its end (the file has " + cutBytes + " bytes) and was decoded from zero-filled data\n");
    }
    // Frames 0 to 5 all end before the cut, so this export succeeds silently although the file
    // itself is short.
    const CommandResult whole = Yafa({"export", cut, "-o", Path("whole.gif"), "--frames", "0-5"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_TRUE(whole.err.empty()) << whole.err;
    // The same from standard input, which is named as such.
    const CommandResult piped = Yafa({"export", "-", "-o", Path("piped.webp")}, ReadFileBytes(cut));
    EXPECT_EQ(piped.status, kExitDamaged);
    EXPECT_EQ(piped.err.find("yafa: warning: frames 6-23 of standard input lie past its end"), 0u) << piped.err;
}

// The same files, for what the tool may cost.
class ToolResources : public DamagedInput {};

// A file of a few dozen bytes whose header asks for 65,535 frames of
// 8192 x 8192: the export is refused at once, info still answers at once.
TEST_F(ToolResources, OversizedJobsAreRefusedAtOnce) {
    writer::YafaBuilder huge;
    // No frames are given to the builder; the count of 65535 stands in the header alone.
    huge.info = {8192, 8192, 1, 0, 65535, 0, 0};
    huge.writeProf = false;
    const std::string hugeFile = dir.Write("huge.yafa", huge.Build());
    writer::YafaBuilder wide;
    // One frame of 64 million pixels is far below the 4G pixel limit, so it is the memory limit
    // that has to stop this job.
    wide.info = {8000, 8000, 8, 0, 1, 4, 0};
    wide.frames = {Bytes{}};
    const std::string wideFile = dir.Write("wide.yafa", wide.Build());
    const struct {
        std::vector<std::string> args;
        std::string says;
        int status = kExitRefused;
    } cases[] = {
        {{"export", hugeFile, "-o", Path("huge.webp")},
         "yafa: the export would produce " + std::to_string(uint64_t{65535} * 8192 * 8192) +
             " pixels (65535 frames of 8192 x 8192), more than the limit of 4G; raise it with --limit-pixels, or "
             "choose fewer frames with --frames\n"},
        {{"export", hugeFile, "-o", Path("huge-frames"), "--limit-pixels", "1T"}, "more than the limit of 1T"},
        {{"export", wideFile, "-o", Path("wide.webp")}, "MiB of memory (8000 x 8000 pixels a frame), more than the "
                                                        "limit of 2G; raise it with --limit-memory\n"},
        {{"export", wideFile, "-o", Path("wide.png"), "--limit-memory", "512M"}, "more than the limit of 512M"},
        {{"play", hugeFile, "--limit-memory", "1G"}, "raise it with --limit-memory"},
        {{"info", "-", "--limit-memory", "10K"}, "standard input holds more than the memory limit of 10K"},
        {{"export", hugeFile, "-o", Path("x.gif"), "--limit-pixels", "0"}, "--limit-pixels", kExitUsage},
        {{"export", hugeFile, "-o", Path("x.gif"), "--limit-memory", "lots"}, "--limit-memory", kExitUsage},
    };
    // Each case gets the cut sample on standard input, but only "info -" names it as its input.
    // That case needs the cut sample to be larger than 10K.
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const CommandResult r = YafaMeasured(c.args, ReadFileBytes(cut));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(r.status, c.status) << c.says << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Exactly one line: a refusal comes without a second error or a warning about frames past
        // the end.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_LT(seconds, 10) << c.says;
        // One 8000 x 8000 image at 4 bytes a pixel takes about 244 MiB, so staying under 64 MiB
        // shows that the refusal came before such an image was filled.
        if (!kSanitized) {
            EXPECT_LT(r.maxRssKb, 64 * 1024) << c.says;
        }
    }
    // A refused job leaves nothing behind, not even an empty file or directory under the output's
    // name.
    for (const std::string out : {"huge.webp", "huge-frames", "wide.webp", "wide.png", "x.gif"}) {
        EXPECT_FALSE(fs::exists(Path(out))) << out;
    }
    // With no job to refuse, info still describes the file from its header. The status is the
    // damaged one because all the frames it announces are absent.
    const CommandResult info = Yafa({"info", hugeFile});
    EXPECT_EQ(info.status, kExitDamaged) << "no frame is in the file: " << info.err;
    EXPECT_EQ(info.out.find("file:    " + hugeFile + "\nwidth:   8192\nheight:  8192\nframes:  65535\n"), 0u);
}

// yafa info reads headers, tables and the first bytes of each frame, never
// the whole file: 200 MB of frames (a sparse file) cost it no more memory
// than the sample does.
TEST_F(ToolResources, InfoReadsTheFileInPieces) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory hides the tool's";
    writer::YafaBuilder big;
    constexpr int kFrames = 20;
    // One byte for each of the 5000 x 2000 pixels, so the sizes in the table agree with the
    // picture's dimensions.
    constexpr size_t kFrameBytes = 10'000'000;
    big.info = {5000, 2000, 8, 0, kFrames, 4, 0};
    big.frames.assign(kFrames, Bytes{});
    Bytes file = big.Build();
    // The frame table and the BODY size as if every frame held its bytes.
    const size_t prof = 12 + 8 + 14 + 8;
    // Entry i holds the offset at which frame i ends, as four bytes with the highest first. The
    // last one, 200,000,000, is written as 0B EB C2 00.
    for (int i = 0; i < kFrames; ++i) {
        const uint32_t end = uint32_t(kFrameBytes * size_t(i + 1));
        for (int b = 0; b < 4; ++b) file[prof + 4 * size_t(i) + size_t(b)] = uint8_t(end >> (24 - 8 * b));
    }
    const std::string path = dir.Write("big.yafa", file);
    // The builder's file ends where the frames would begin, so growing it by exactly their total
    // makes the last frame end at the end of the file. One byte less and info would report damage
    // instead of status 0.
    fs::resize_file(path, file.size() + kFrameBytes * kFrames);
    const CommandResult small = YafaMeasured({"info", dir.Write("sample.yafa", sampleBytes)});
    const CommandResult r = YafaMeasured({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    // The last row shows that the table was read to its end: 200,000,000 less the 190,000,000 of
    // frame 18 gives the size.
    EXPECT_NE(r.out.find("    19         0  stored       10000000   10000000\n"), std::string::npos) << r.out;
    // The margin of 8 MiB is less than a single frame of 10,000,000 bytes, so even loading one
    // frame whole would go over it.
    EXPECT_LT(r.maxRssKb, small.maxRssKb + 8 * 1024) << "the sample took " << small.maxRssKb << " KiB";
}

// The tool's peak memory for a 1024 x 1024 animation, beyond what it needs
// to describe the file, is a small multiple of the 4 MiB image it writes for
// each encoder thread.
TEST_F(ToolResources, PeakMemoryStaysNearTheLargestImage) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory hides the tool's";
    constexpr int kSide = 1024, kFrames = 12;
    writer::YafaBuilder b;
    b.info = {kSide, kSide, 8, 0, kFrames, 4, 0};
    for (int c = 0; c < 256; ++c) b.palette.push_back(uint32_t(c) << 16 | uint32_t(255 - c) << 8 | uint32_t(c / 2));
    for (int f = 0; f < kFrames; ++f) {
        Bytes frame(size_t(kSide) * kSide);
        // Diagonal bands eight pixels wide that move by nine pixels a frame, so successive frames
        // differ. The cast wraps: the far corner of frame 11 gives (1023 + 1023 + 99) / 8 = 268,
        // stored as 12.
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i % kSide + i / kSide + size_t(f) * 9) / 8);
        b.frames.push_back(std::move(frame));
    }
    const std::string input = dir.Write("gradient.yafa", b.Build());
    // What info needs for the same file is taken off each peak below, so the bound covers only the
    // export's own work.
    const long baseline = YafaMeasured({"info", input}).maxRssKb;
    constexpr long kImageKb = long(kSide) * kSide * 4 / 1024;
    for (const int jobs : {1, 4}) {
        for (const std::string out : {"frames", "one.png", "all.webp", "all.gif"}) {
            std::vector<std::string> args = {"export", input, "-o", Path(out), "-j", std::to_string(jobs)};
            // The PNG output is given a single frame, while the other outputs take all twelve.
            if (out == "one.png") args.insert(args.end(), {"--frames", "2"});
            const CommandResult r = YafaMeasured(args);
            ASSERT_EQ(r.status, 0) << out << ": " << r.err;
            std::printf("-j %d %-9s peak %ld KiB, %.1f images beyond describing the file\n", jobs, out.c_str(),
                        r.maxRssKb, double(r.maxRssKb - baseline) / kImageKb);
            // With one job the bound is 12 x 4096 = 49,152 KiB, the size of all twelve images
            // together, so keeping each decoded frame until the end would fail. With four jobs it
            // grows to 196,608 KiB.
            EXPECT_LT(r.maxRssKb - baseline, 12 * jobs * kImageKb) << out << " -j " << jobs;
        }
    }
}

}  // namespace
}  // namespace yafa::test

// libyafa through its C interface, as an application links it: every frame
// and delay against the plug-in's own, refusals as one line, separate
// handles on separate threads, damaged files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "embed/memory_file.h"
#include "samples/sample_animation.h"
#include "support/hostile_fixtures.h"
#include "support/plugin_fixture.h"
#include "support/temp_dir.h"
#include "yafa/yafa.h"

namespace yafa::test {
namespace {

struct Closer {
    void operator()(yafa_animation* a) const { yafa_close(a); }
};
using Handle = std::unique_ptr<yafa_animation, Closer>;

// Opens from memory and passes on the reason text. The buffer starts as "unset", so a refusal that
// wrote no reason would show that word instead of stray bytes.
Handle OpenBytes(const Bytes& file, std::string* error = nullptr) {
    char why[256] = "unset";
    Handle h(yafa_open_memory(file.data(), file.size(), why, sizeof why));
    if (error != nullptr) *error = why;
    return h;
}

// An empty list stands for a frame that failed. The plug-in fixture's LoadRgb is read the same way
// below, so comparing the two lists compares failures as well as pixels.
std::vector<uint32_t> Xrgb(yafa_animation* a, uint32_t frame) {
    std::vector<uint32_t> out(size_t(yafa_width(a)) * yafa_height(a));
    if (!yafa_frame_xrgb(a, frame, out.data(), size_t(yafa_width(a)) * 4)) return {};
    return out;
}

class EveryFixture : public ::testing::TestWithParam<std::string> {};

// Opens the same bytes twice, once through the plug-in and once through libyafa, and holds every
// answer of the second against the first.
TEST_P(EveryFixture, GivesThePluginsFramesDelaysAndHeader) {
    const NamedAnimation fixture = MakeFixture(GetParam());
    PluginFixture plugin;
    OpenAnimControl control{};
    YafaAnim* anim = plugin.Open(fixture.file, 0, &control);
    ASSERT_NE(anim, nullptr);
    std::string why;
    const Handle a = OpenBytes(fixture.file, &why);
    ASSERT_TRUE(a) << why;
    EXPECT_EQ(yafa_width(a.get()), uint32_t(control.width));
    EXPECT_EQ(yafa_height(a.get()), uint32_t(control.height));
    EXPECT_EQ(yafa_frame_count(a.get()), uint32_t(control.frameCount));
    EXPECT_EQ(yafa_depth(a.get()), control.depth);
    // The fixture's name is what tells HAM here, so a new HAM fixture needs a name that begins
    // with "ham".
    EXPECT_EQ(yafa_is_ham(a.get()) != 0, GetParam().starts_with("ham"));
    EXPECT_EQ(yafa_has_indices(a.get()) != 0, control.depth <= 8 && !GetParam().starts_with("ham"));

    const uint32_t w = yafa_width(a.get());
    uint64_t total = 0;
    // Backwards, then forwards: a delta animation decodes again from its start.
    std::vector<uint32_t> order;
    // The test comes before the decrement, which lets an unsigned f reach 0 and stop. Three frames
    // give the order 2, 1, 0, 0, 1, 2, so frame 0 is also asked for twice in a row.
    for (uint32_t f = yafa_frame_count(a.get()); f-- > 0;) order.push_back(f);
    for (uint32_t f = 0; f < yafa_frame_count(a.get()); ++f) order.push_back(f);
    for (const uint32_t f : order) {
        const std::vector<uint32_t> expected = plugin.LoadRgb(anim, int32_t(f));
        ASSERT_EQ(Xrgb(a.get(), f), expected) << "frame " << f;
        // For an animation without indices the pass before this one ended in a refused index call,
        // so an empty text here also shows that a success clears the old error.
        EXPECT_STREQ(yafa_error(a.get()), "");
        // RGBA with a padded stride: the padding stays as it was.
        const size_t stride = w * 4 + 12;
        // Three spare pixels a row, filled with a value that differs from the alpha of 255.
        std::vector<uint8_t> rgba(stride * yafa_height(a.get()), 0xA5);
        ASSERT_EQ(yafa_frame_rgba(a.get(), f, rgba.data(), stride), 1);
        for (size_t i = 0; i < expected.size(); ++i) {
            // Row i / w, column i % w: with w = 10 the stride is 52, and pixel 13 lies at 52 + 3 *
            // 4 = 64.
            const uint8_t* p = &rgba[i / w * stride + i % w * 4];
            // Rebuilds the 0x00RRGGBB word from bytes in R, G, B order; since the left side has no
            // top byte, the plug-in's word must have 0 there too.
            ASSERT_EQ(p[0] << 16 | p[1] << 8 | p[2], int(expected[i])) << "pixel " << i;
            ASSERT_EQ(p[3], 255);
        }
        // The first byte after row 0's pixels, which a copy one byte too long would hit.
        EXPECT_EQ(rgba[w * 4], 0xA5);
        EXPECT_EQ(yafa_frame_delay_ms(a.get(), f), uint32_t(GetFrameDelay(anim, int32_t(f))));
        // Palette animations give their indices and each frame's palette too.
        std::vector<uint8_t> indices(size_t(w) * yafa_height(a.get()));
        uint32_t palette[256];
        // A stride of w leaves no padding, so the whole vector can be compared at once.
        const bool indexed = yafa_frame_indices(a.get(), f, indices.data(), w, palette) == 1;
        ASSERT_EQ(indexed, yafa_has_indices(a.get()) == 1) << yafa_error(a.get());
        if (indexed) {
            const uint32_t* expectedPalette = nullptr;
            EXPECT_EQ(indices, plugin.LoadIndices(anim, int32_t(f), &expectedPalette));
            ASSERT_NE(expectedPalette, nullptr);
            EXPECT_TRUE(std::equal(palette, palette + 256, expectedPalette));
        } else {
            // HAM and true colour are refused in different words; this phrase is common to both.
            EXPECT_NE(std::string(yafa_error(a.get())).find("no palette indices"), std::string::npos);
        }
    }
    for (uint32_t f = 0; f < yafa_frame_count(a.get()); ++f) total += yafa_frame_delay_ms(a.get(), f);
    EXPECT_EQ(yafa_total_ms(a.get()), total);
    // The frame count itself is the first number past the end, and its delay is 0.
    EXPECT_EQ(yafa_frame_delay_ms(a.get(), yafa_frame_count(a.get())), 0u);
}

INSTANTIATE_TEST_SUITE_P(Libyafa, EveryFixture, ::testing::ValuesIn(FixtureNames()),
                         [](const auto& p) { return FixtureTestName(p.param); });

TEST(Libyafa, OpensAPathAsItOpensTheSameBytes) {
    const Bytes sample = samples::MakeSampleAnimation(samples::Packing::Mixed);
    TempDir dir;
    char why[256];
    // The string from Write lives until the end of this full expression, so its c_str() holds for
    // the whole open.
    const Handle fromPath(yafa_open_path(dir.Write("s.yafa", sample).c_str(), why, sizeof why));
    ASSERT_TRUE(fromPath) << why;
    const Handle fromMemory = OpenBytes(sample);
    for (uint32_t f = 0; f < yafa_frame_count(fromMemory.get()); ++f) {
        ASSERT_EQ(Xrgb(fromPath.get(), f), Xrgb(fromMemory.get(), f));
    }
}

// Opening the pipe through /proc/self/fd gives a file that is not an ordinary one, which takes the
// path through ReadStream instead of mmap.
TEST(Libyafa, ReadsAPipe) {
    const Bytes sample = samples::MakeSampleAnimation();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A pipe holds a limited number of bytes, and a write to a full one waits for a reader.
    // Writing on this thread before the open could therefore hang.
    std::thread writer([&] {
        for (size_t at = 0; at < sample.size();) {
            // write may take fewer bytes than offered, so the loop goes on from where it stopped.
            const ssize_t n = write(fds[1], sample.data() + at, sample.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        // The reader sees the end of the stream once the write end is closed; without this the
        // open would wait for ever.
        close(fds[1]);
    });
    char why[256];
    const Handle a(yafa_open_path(("/proc/self/fd/" + std::to_string(fds[0])).c_str(), why, sizeof why));
    // Joined before the ASSERT, which may return: destroying a thread that is still joinable ends
    // the program. The read end closes after the join, so the writer has a reader to the last
    // byte.
    writer.join();
    close(fds[0]);
    ASSERT_TRUE(a) << why;
    EXPECT_EQ(yafa_frame_count(a.get()), 24u);
    EXPECT_FALSE(Xrgb(a.get(), 23).empty());
}

// One refused input. cause is a part of the message in RefusesWithTheCauseOnOneLine, but the whole
// message in FilesThatAreNoAnimationAreCalledWhatTheyAre.
struct Refusal {
    const char* name;
    Bytes file;
    const char* cause;
};

// Every small fixture cut short and with a byte changed, at positions all
// through it: libyafa opens and refuses what the plug-in does, and gives the
// same frames or fails the same ones.
TEST(Libyafa, DamagedFilesGiveWhatThePluginGives) {
    // Counted so that the test cannot pass by refusing everything or by meeting no failed frame;
    // the limits at the end demand more than 100 of each outcome.
    int opened = 0, refused = 0, failedFrames = 0;
    for (const NamedAnimation& fixture : SmallFixtures()) {
        // About 150 positions a file: 1000 bytes give a step of 6 and 167 positions. Under 150
        // bytes the division gives 0, and max raises it to 1 so that the loop advances.
        const size_t step = std::max<size_t>(1, fixture.file.size() / 150);
        for (size_t at = 0; at < fixture.file.size(); at += step) {
            for (const bool cut : {true, false}) {
                Bytes file = fixture.file;
                if (cut) {
                    // Keeps the bytes before at, so position 0 tests an empty file.
                    file.resize(at);
                } else {
                    // The mask changes with the position, 0x5A at 0 and 0x5B at 1, so different
                    // bits are flipped along the file.
                    file[at] ^= uint8_t(0x5A + at);
                }
                PluginFixture plugin;
                YafaAnim* anim = plugin.Open(file);
                const Handle a = OpenBytes(file);
                ASSERT_EQ(anim != nullptr, bool(a)) << fixture.name << " at " << at << (cut ? " cut" : " changed");
                ++(a ? opened : refused);
                if (!a) continue;
                // At most 8 frames a file, which bounds the work over all the damaged copies.
                for (uint32_t f = 0; f < yafa_frame_count(a.get()) && f < 8; ++f) {
                    const std::vector<uint32_t> expected = plugin.LoadRgb(anim, int32_t(f));
                    // Two empty lists are equal, so a frame that fails in the plug-in has to fail
                    // here as well.
                    ASSERT_EQ(Xrgb(a.get(), f), expected)
                        << fixture.name << " at " << at << (cut ? " cut" : " changed") << ", frame " << f;
                    failedFrames += expected.empty() ? 1 : 0;
                }
            }
        }
    }
    // The damage reaches the header, the tables and the frames.
    EXPECT_GT(opened, 100);
    EXPECT_GT(refused, 100);
    EXPECT_GT(failedFrames, 100);
}

TEST(Libyafa, RefusesWithTheCauseOnOneLine) {
    const Bytes sample = samples::MakeSampleAnimation();
    Bytes notYafa = sample;
    // The form type follows "FORM" and its four-byte size, so it starts at byte 8.
    std::memcpy(notYafa.data() + 8, "ILBM", 4);
    const Refusal cases[] = {
        {"empty", {}, "the data is empty (0 bytes)"},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'}, "not an IFF file"},
        {"another FORM", notYafa, "'ILBM', not a YAFA animation"},
        // INFO cut in its frame mode, which then reads as past the end.
        {"INFO cut", Bytes(sample.begin(), sample.begin() + 31), "the data uses frame mode 255"},
        {"no BODY", Bytes(sample.begin(), sample.begin() + 34), "the data has no BODY chunk"},
    };
    for (const Refusal& c : cases) {
        std::string why;
        EXPECT_FALSE(OpenBytes(c.file, &why)) << c.name;
        EXPECT_NE(why.find(c.cause), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << c.name;
    }
    char small[8];
    // Four bytes are too few for an IFF header, so the open fails, and its message has to be cut
    // to seven characters and a closing zero. The second call below gives no buffer at all and
    // must still just return null.
    EXPECT_EQ(yafa_open_memory("FORM", 4, small, sizeof small), nullptr);
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_EQ(yafa_open_memory("FORM", 4, nullptr, 0), nullptr);
}

// Files that are no animation at all are called what they are, in the
// words of the tool; from memory the file is "the data".
TEST(Libyafa, FilesThatAreNoAnimationAreCalledWhatTheyAre) {
    const Refusal cases[] = {
        {"empty", {}, "the data is empty (0 bytes)"},
        {"PNG", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
         "the data is a PNG image, not a YAFA animation"},
        {"GIF87a", Bytes{'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0, 0, 0, ';'},
         "the data is a GIF image, not a YAFA animation"},
        {"GIF89a", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'},
         "the data is a GIF image, not a YAFA animation"},
        {"JPEG", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0},
         "the data is a JPEG image, not a YAFA animation"},
        {"WebP", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'},
         "the data is a WebP image, not a YAFA animation"},
        // RIFF of another kind, and a WebP cut before its kind, are not WebP.
        {"WAVE", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
         "the data is not an IFF file (it does not begin with FORM, a size and a type)"},
        {"cut WebP", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B'},
         "the data is not an IFF file (it does not begin with FORM, a size and a type)"},
        {"short", Bytes{'F', 'O', 'R', 'M', 0, 0},
         "the data is not an IFF file (it does not begin with FORM, a size and a type)"},
        {"another FORM", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'},
         "the data is an IFF FORM of type 'ILBM', not a YAFA animation"},
    };
    for (const Refusal& c : cases) {
        std::string why;
        EXPECT_FALSE(OpenBytes(c.file, &why)) << c.name;
        // Compares the full line, so a change of wording in RefusalLine or NotIffLine has to be
        // made here too.
        EXPECT_EQ(why, c.cause) << c.name;
    }
}

TEST(Libyafa, RefusesPathsItCannotRead) {
    TempDir dir;
    char why[256];
    EXPECT_EQ(yafa_open_path((dir.path() / "missing.yafa").c_str(), why, sizeof why), nullptr);
    EXPECT_NE(std::string(why).find("No such file"), std::string::npos) << why;
    // Opening a directory for reading succeeds on Linux, so this refusal comes from the S_ISDIR
    // test after fstat and not from open.
    EXPECT_EQ(yafa_open_path(dir.path().c_str(), why, sizeof why), nullptr);
    EXPECT_NE(std::string(why).find("directory"), std::string::npos) << why;
}

TEST(Libyafa, RefusesAFileLargerThanItsPositionsReachUnread) {
    TempDir dir;
    Bytes head = samples::MakeSampleAnimation();
    head.resize(64);
    const std::string path = dir.Write("huge.yafa", head);
    // Lengthens the 64-byte file to 3 GiB without writing the rest. The size is tested before
    // anything is mapped, so the contents do not matter. The off_t operand keeps the shift out of
    // int, where 3 << 30 does not fit.
    ASSERT_EQ(truncate(path.c_str(), off_t{3} << 30), 0);
    char why[256];
    EXPECT_EQ(yafa_open_path(path.c_str(), why, sizeof why), nullptr);
    EXPECT_NE(std::string(why).find("larger than 2 GiB"), std::string::npos) << why;
}

TEST(Libyafa, FailsFramesOfADamagedFileAndGoesOn) {
    // The sample cut in the middle of its last frame, then half of it gone.
    const Bytes sample = samples::MakeSampleAnimation(samples::Packing::Fast);
    // The first length loses 40 bytes at the end, the second about half the file; both must still
    // open.
    for (const size_t keep : {sample.size() - 40, sample.size() / 2}) {
        const Bytes cut(sample.begin(), sample.begin() + long(keep));
        PluginFixture plugin;
        YafaAnim* anim = plugin.Open(cut);
        const Handle a = OpenBytes(cut);
        ASSERT_TRUE(a);
        ASSERT_NE(anim, nullptr);
        int failed = 0;
        for (uint32_t f = 0; f < yafa_frame_count(a.get()); ++f) {
            const std::vector<uint32_t> expected = plugin.LoadRgb(anim, int32_t(f));
            EXPECT_EQ(Xrgb(a.get(), f), expected) << "frame " << f;
            if (expected.empty()) {
                ++failed;
                // The text still belongs to the failed Xrgb call, as no other frame was asked for
                // in between.
                EXPECT_NE(std::string(yafa_error(a.get())).find("frame " + std::to_string(f)), std::string::npos);
            }
        }
        // Without a failed frame the loop above would have tested nothing about damage.
        EXPECT_GT(failed, 0) << keep;
    }
}

TEST(Libyafa, RefusesFramesPastTheEndAndShortRows) {
    const Handle a = OpenBytes(samples::MakeSampleAnimation());
    std::vector<uint32_t> pixels(size_t(yafa_width(a.get())) * yafa_height(a.get()));
    // The sample has 24 frames, 0 to 23, so 24 is the first that does not exist.
    EXPECT_EQ(yafa_frame_xrgb(a.get(), 24, pixels.data(), yafa_width(a.get()) * 4), 0);
    EXPECT_NE(std::string(yafa_error(a.get())).find("past the last frame"), std::string::npos);
    // One byte less than a row of four-byte pixels. The calls after it pass a null buffer and a
    // null handle, which are refused with 0 as well.
    EXPECT_EQ(yafa_frame_xrgb(a.get(), 0, pixels.data(), yafa_width(a.get()) * 4 - 1), 0);
    EXPECT_EQ(yafa_frame_rgba(a.get(), 0, nullptr, yafa_width(a.get()) * 4), 0);
    EXPECT_EQ(yafa_frame_xrgb(nullptr, 0, pixels.data(), 0), 0);
    EXPECT_EQ(yafa_width(nullptr), 0u);
    yafa_close(nullptr);
    EXPECT_STREQ(yafa_version(), "1.2");
}

// The frames expected are decoded first on one thread; then eight threads, each with handles of
// its own, must get the same ones.
TEST(Libyafa, HandlesOnSeparateThreadsGiveTheSameFrames) {
    const Bytes file = MakeFixture("delta-mixed").file;
    const Handle one = OpenBytes(file);
    std::vector<std::vector<uint32_t>> expected;
    for (uint32_t f = 0; f < yafa_frame_count(one.get()); ++f) expected.push_back(Xrgb(one.get(), f));
    constexpr int kThreads = 8;
    // Sized before the threads start and written by each thread in its own slot alone, so it needs
    // no lock; it is read after the joins.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run; what is captured
        // by reference outlives them through the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // A new handle each round, so that opens and closes overlap between threads too.
                const Handle a = OpenBytes(file);
                // Each thread walks the frames from a different place, so that
                // rewinds and wraps happen at different times.
                for (size_t i = 0; i < expected.size(); ++i) {
                    // With 10 frames, thread 3 asks for 3 to 9 and then 0 to 2.
                    const auto f = uint32_t((i + size_t(t)) % expected.size());
                    // A failed open counts as a mismatch for each frame.
                    if (!a || Xrgb(a.get(), f) != expected[f]) ++mismatches[size_t(t)];
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

// The memory file that libyafa, the web build, the tool and the tests read
// through moves as an ordinary file's seek does.
TEST(MemoryFile, RefusesAMoveBeforeTheStartAndStaysPut) {
    // Each byte is its position plus one, so a value read tells where the file stood.
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    embed::MemoryFile file(bytes);
    EXPECT_EQ(file.Seek(4, HOST_SEEK_ABSOLUTE), 4);
    // 4 - 5 is before the start, and so is the absolute -1 that follows.
    EXPECT_EQ(file.Seek(-5, HOST_SEEK_RELATIVE), -1);
    EXPECT_EQ(file.Seek(-1, HOST_SEEK_ABSOLUTE), -1);
    // The byte at position 4: both refused moves left the position alone. This read moves it to 5.
    EXPECT_EQ(file.ReadByte(), 5);
    // 5 + INT32_MAX is formed in 64 bits and refused for being above INT32_MAX, instead of
    // wrapping to a negative position.
    EXPECT_EQ(file.Seek(INT32_MAX, HOST_SEEK_RELATIVE), -1);
    // A relative move by 0 reports the position.
    EXPECT_EQ(file.Seek(0, HOST_SEEK_RELATIVE), 5);
    // Past the end: the move succeeds, reads find nothing.
    EXPECT_EQ(file.Seek(100, HOST_SEEK_ABSOLUTE), 100);
    uint8_t out[4];
    EXPECT_EQ(file.Read(out, 4), 0);
    EXPECT_EQ(file.ReadByte(), -1);
    // 100 - 97 = 3, which also shows that the two reads past the end did not move the position.
    EXPECT_EQ(file.Seek(-97, HOST_SEEK_RELATIVE), 3);
    // Four bytes are asked for, but only those at 3, 4 and 5 are left, so the count is 3 and the
    // last one read is 6.
    EXPECT_EQ(file.Read(out, 4), 3);
    EXPECT_EQ(out[2], 6);
}

}  // namespace
}  // namespace yafa::test

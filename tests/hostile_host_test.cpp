// Hosts that break the contract: a ReadFile that reports the count asked for
// whatever it delivered, or more than it was asked for; reads and seeks that
// report success without moving; made-up positions; a failure at each single
// open, seek, read or byte in turn. Every call ends at once with null or a
// frame, the plug-in holds nothing afterwards and the file is closed once;
// where the host says it failed, every frame that comes back is the right one.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/frame_requests.h"
#include "support/heap_watch.h"
#include "support/hostile_fixtures.h"
#include "unpack/xpkf.h"
#include "writer/yafa_writer.h"

namespace yafa::test {
namespace {

using writer::AppendBE16;
using writer::AppendBE32;
using writer::Bytes;

constexpr auto kPrompt = std::chrono::seconds(5);

using Hostility = std::function<void(MemoryHost&)>;

struct Outcome {
    bool opened = false;
    std::vector<Bytes> images;  // empty where LoadFrame gave null
    int64_t seeks = 0, reads = 0, bytes = 0;
};

Outcome PlayHostile(const Bytes& file, const std::vector<FrameRequest>& requests, const Hostility& hostile) {
    MemoryHost host;
    host.AddFile("a", file);
    hostile(host);
    Outcome out;
    out.images.resize(requests.size());
    const auto start = std::chrono::steady_clock::now();
    {
        HeldBytes held;
        out.opened = PlayRequests(
            host, "a", requests, [](const YafaAnim&) {},
            [&](size_t i, const uint8_t* pixels, size_t n) {
                if (pixels != nullptr) out.images[i].assign(pixels, pixels + n);
            });
        EXPECT_EQ(held.now(), 0u) << "the plug-in still holds memory";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
    EXPECT_EQ(host.openFiles(), 0);
    EXPECT_EQ(host.closes, host.filesOpened()) << "the file is not closed exactly once";
    out.seeks = host.seekCalls;
    out.reads = host.readCalls;
    out.bytes = host.byteCalls;
    return out;
}

Bytes Form(const std::vector<std::pair<const char*, Bytes>>& chunks) {
    Bytes body = {'Y', 'A', 'F', 'A'};
    for (const auto& [tag, data] : chunks) writer::AppendChunk(body, tag, data);
    Bytes file = {'F', 'O', 'R', 'M'};
    AppendBE32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes Info(uint16_t width, uint16_t height, uint16_t depth, uint16_t frames, uint16_t mode, uint16_t flags) {
    Bytes info;
    for (uint16_t v : {width, height, depth, uint16_t(1), frames, mode, flags}) AppendBE16(info, v);
    return info;
}

// A host whose ReadFile says "4 read" at the end of the file kept the tag
// "PROF" in the chunk loop's buffer, whose PROF branch never seeks: the
// position stopped and OpenAnim looped for ever on this 50-byte file.
TEST(HostileHost, CountsAsAskedAtTheEndOfAFileWithoutBody) {
    Bytes prof;
    AppendBE32(prof, 10);
    AppendBE32(prof, 20);
    const Bytes file = Form({{"INFO", Info(16, 2, 1, 2, 0, 0)}, {"PROF", prof}});
    ASSERT_EQ(file.size(), 50u);
    for (int32_t endByte : {-1, 0}) {
        SCOPED_TRACE(endByte);
        const Outcome out = PlayHostile(file, {}, [endByte](MemoryHost& h) {
            h.readCount = MemoryHost::Count::Asked;
            h.endOfFileByte = endByte;
        });
        EXPECT_FALSE(out.opened);
    }
}

// An XPKF frame cut short: with a ReadFile that says it read a whole chunk
// header at the end of the file, the zero-filled header read as an empty
// stored chunk, for ever.
TEST(HostileHost, CountsAsAskedInAnXpkfFrameCutShort) {
    Bytes container = {'X', 'P', 'K', 'F'};
    AppendBE32(container, 0);
    container.insert(container.end(), {'F', 'A', 'S', 'T'});
    AppendBE32(container, 0);
    container.insert(container.end(), 20, 0);
    writer::YafaBuilder b;
    b.info = {16, 2, 1, 1, 1, 0, 0};
    b.palette = {0x112233, 0x445566};
    b.frames = {container};
    const Bytes file = b.Build();
    for (bool longHeaders : {false, true}) {
        for (int32_t endByte : {-1, 0}) {
            SCOPED_TRACE(std::to_string(longHeaders) + " " + std::to_string(endByte));
            Bytes f = file;
            if (longHeaders) f[f.size() - 4] = XPKF_FLAG_LONG_HEADERS;
            const Outcome out = PlayHostile(f, {{0, false}, {0, false}}, [endByte](MemoryHost& h) {
                h.readCount = MemoryHost::Count::Asked;
                h.endOfFileByte = endByte;
            });
            ASSERT_TRUE(out.opened);
            EXPECT_TRUE(out.images[0].empty());
            EXPECT_TRUE(out.images[1].empty());
        }
    }
}

class HostileHosts : public ::testing::TestWithParam<std::string> {};

// Hosts that lie: nothing is promised about the frames but that each call ends.
TEST_P(HostileHosts, HostsThatLieAboutCountsAndPositions) {
    const NamedAnimation a = MakeFixture(GetParam());
    const std::vector<FrameRequest> requests = RequestsFor(a.file);
    ASSERT_FALSE(requests.empty());
    const struct {
        const char* name;
        Hostility hostile;
    } cases[] = {
        {"counts as asked", [](MemoryHost& h) { h.readCount = MemoryHost::Count::Asked; }},
        {"counts as asked, cut short",
         [&a](MemoryHost& h) {
             h.readCount = MemoryHost::Count::Asked;
             h.viewLimit = int64_t(a.file.size()) / 2;
             h.endOfFileByte = 0;
         }},
        {"counts above asked", [](MemoryHost& h) { h.readCount = MemoryHost::Count::AboveAsked; }},
        {"reads stay put", [](MemoryHost& h) { h.readsStayPut = true; }},
        {"reads stay put, bytes of 0 at the end",
         [](MemoryHost& h) {
             h.readsStayPut = true;
             h.endOfFileByte = 0;
         }},
        {"seeks stay put", [](MemoryHost& h) { h.seeksStayPut = true; }},
        {"garbage positions", [](MemoryHost& h) { h.garbagePositions = 7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = PlayHostile(a.file, requests, c.hostile);
        // A count above the one asked for is a failed read, the first of them.
        if (std::string(c.name) == "counts above asked") {
            EXPECT_FALSE(out.opened);
        }
    }
}

// A failure at each single call of every kind in turn. A failed open, seek
// or read fails its own call only; a byte of -1 cannot be told from the
// end of the file, so only the ending is checked there.
TEST_P(HostileHosts, FailureAtEveryCall) {
    const NamedAnimation a = MakeFixture(GetParam());
    const std::vector<FrameRequest> requests = RequestsFor(a.file);
    const Outcome clean = PlayHostile(a.file, requests, [](MemoryHost&) {});
    ASSERT_TRUE(clean.opened);
    for (const Bytes& image : clean.images) ASSERT_FALSE(image.empty());

    const struct {
        const char* kind;
        int64_t calls;
        int64_t MemoryHost::*failAt;
        bool framesRight;
    } kinds[] = {{"open", 1, &MemoryHost::failOpenAt, true},
                 {"seek", clean.seeks, &MemoryHost::failSeekAt, true},
                 {"read", clean.reads, &MemoryHost::failReadAt, true},
                 {"byte", clean.bytes, &MemoryHost::failByteAt, false}};
    for (const auto& kind : kinds) {
        ASSERT_GT(kind.calls, 0) << kind.kind;
        // Bytes come by the thousand: every one of the first 200, then a spread.
        const int64_t step = kind.framesRight ? 1 : std::max<int64_t>(1, (kind.calls - 200) / 100);
        for (int64_t k = 1; k <= kind.calls; k += k <= 200 ? 1 : step) {
            SCOPED_TRACE(std::string(kind.kind) + " " + std::to_string(k) + " of " + std::to_string(kind.calls));
            const Outcome out = PlayHostile(a.file, requests, [&](MemoryHost& h) { h.*kind.failAt = k; });
            if (!kind.framesRight || !out.opened) continue;
            int failed = 0;
            for (size_t i = 0; i < requests.size(); ++i) {
                if (out.images[i].empty()) {
                    ++failed;
                } else {
                    EXPECT_EQ(out.images[i], clean.images[i]) << "request " << i;
                }
            }
            EXPECT_LE(failed, 1) << "a failed call failed more than its own request";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileHosts, ::testing::ValuesIn(FixtureNames(true)),
                         [](const auto& param) { return FixtureTestName(param.param); });

}  // namespace
}  // namespace yafa::test

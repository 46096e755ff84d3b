// A host that cuts files short and delivers reads in small pieces: every
// call gives a frame or null, nothing leaks and the file is closed once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/frame_requests.h"
#include "support/heap_watch.h"
#include "support/hostile_fixtures.h"

namespace yafa::test {
namespace {

struct Fault {
    int64_t viewLimit;
    int32_t readLimit;
    int32_t endOfFileByte;
};

// Plays the requests under one fault; counts the frames that came back.
int PlayUnder(const NamedAnimation& a, const std::vector<FrameRequest>& requests, const Fault& fault) {
    MemoryHost host;
    host.AddFile("a", a.file);
    host.viewLimit = fault.viewLimit;
    host.readLimit = fault.readLimit;
    host.endOfFileByte = fault.endOfFileByte;
    int frames = 0;
    const size_t heapBefore = HeapBytesInUse();
    PlayRequests(
        host, "a", requests, [](const YafaAnim&) {},
        [&](size_t, const uint8_t* pixels, size_t) { frames += pixels != nullptr; });
    EXPECT_EQ(HeapBytesInUse(), heapBefore) << "leak";
    EXPECT_EQ(host.openFiles(), 0);
    EXPECT_EQ(host.closes, host.opens);
    return frames;
}

class HostFaults : public ::testing::TestWithParam<std::string> {};

// The file's end at every position, with end-of-file bytes of -1 and 0 and
// with reads of every size from one byte up, in turn.
TEST_P(HostFaults, FileCutOffAtEveryPosition) {
    const NamedAnimation a = MakeFixture(GetParam());
    const std::vector<FrameRequest> requests = RequestsFor(a.file);
    ASSERT_FALSE(requests.empty());
    const int32_t readLimits[] = {-1, 1, 2, 3, 5, 64};
    for (int64_t cut = 0; cut <= int64_t(a.file.size()); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Fault fault{cut, readLimits[cut % 6], cut % 2 == 0 ? -1 : 0};
        const int frames = PlayUnder(a, requests, fault);
        if (cut == int64_t(a.file.size()) && fault.readLimit < 0) {
            EXPECT_EQ(frames, int(requests.size()));
        }
    }
}

TEST_P(HostFaults, ShortReadsOfTheWholeFile) {
    const NamedAnimation a = MakeFixture(GetParam());
    const std::vector<FrameRequest> requests = RequestsFor(a.file);
    for (int32_t limit = 0; limit <= 40; ++limit) {
        SCOPED_TRACE("reads of at most " + std::to_string(limit));
        PlayUnder(a, requests, {-1, limit, -1});
    }
    // Reads large enough for every block deliver the whole file.
    EXPECT_EQ(PlayUnder(a, requests, {-1, 1 << 20, -1}), int(requests.size()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostFaults, ::testing::ValuesIn(FixtureNames(true)),
                         [](const auto& param) { return FixtureTestName(param.param); });

}  // namespace
}  // namespace yafa::test

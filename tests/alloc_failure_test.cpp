// Every allocation that opening and playing an animation makes, failed in
// turn: the call that made it returns null, every other call still gives the
// right frame, nothing leaks and the file is closed exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/frame_requests.h"
#include "support/heap_watch.h"
#include "support/hostile_fixtures.h"

namespace yafa::test {
namespace {

// What a request gave: null, the clean run's image, or other bytes.
constexpr int8_t kNull = 0, kRight = 1, kWrong = 2;

// The reference that each failing run is compared with; images has one entry per request, in the
// same order.
struct CleanRun {
    std::vector<FrameRequest> requests;
    std::vector<std::vector<uint8_t>> images;  // empty where LoadFrame fails
    int64_t allocations = 0;
};

// Plays twice, because the requests can only be derived from an opened animation. The probe finds
// them and is not counted; the second run has a fresh host and counts opening, loading and closing
// together.
CleanRun Record(const NamedAnimation& a) {
    CleanRun run;
    {
        MemoryHost probe;
        probe.AddFile("a", a.file);
        PlayRequests(
            probe, "a", {}, [&](const YafaAnim& anim) { run.requests = StandardRequests(anim); },
            [](size_t, const uint8_t*, size_t) {});
    }
    run.images.resize(run.requests.size());
    MemoryHost host;
    host.AddFile("a", a.file);
    AllocationCounter counter;
    PlayRequests(
        host, "a", run.requests, [](const YafaAnim&) {},
        [&](size_t i, const uint8_t* pixels, size_t bytes) {
            if (pixels != nullptr) run.images[i].assign(pixels, pixels + bytes);
        });
    run.allocations = counter.calls();
    return run;
}

class AllocationFailure : public ::testing::TestWithParam<std::string> {};

TEST_P(AllocationFailure, EachFailedAllocationFailsOnlyItsCall) {
    const NamedAnimation a = MakeFixture(GetParam());
    const CleanRun clean = Record(a);
    ASSERT_FALSE(clean.requests.empty());
    // A frame that is null even in the clean run could not be told from one that a failed
    // allocation made null.
    for (const auto& image : clean.images) ASSERT_FALSE(image.empty()) << "a clean run fails a frame";
    ASSERT_GT(clean.allocations, 0);

    std::vector<int8_t> results(clean.requests.size());
    std::vector<int64_t> callsAfter(clean.requests.size());
    // Allocations are numbered from 1, so k covers each one of the clean run.
    for (int64_t k = 1; k <= clean.allocations; ++k) {
        SCOPED_TRACE("failing allocation " + std::to_string(k) + " of " + std::to_string(clean.allocations));
        MemoryHost host;
        host.AddFile("a", a.file);
        // A request whose callback never comes stays null, and so fails the check below unless it
        // made the failing allocation.
        std::fill(results.begin(), results.end(), kNull);
        std::fill(callsAfter.begin(), callsAfter.end(), 0);
        int64_t callsAfterOpen = -1;
        const size_t heapBefore = HeapBytesInUse();
        bool opened = false;
        {
            // The counter lives only as long as the playback, so it is gone before the heap is
            // compared and results are reported.
            AllocationCounter counter(k);
            opened = PlayRequests(
                host, "a", clean.requests, [&](const YafaAnim&) { callsAfterOpen = counter.calls(); },
                [&](size_t i, const uint8_t* pixels, size_t bytes) {
                    // Noted before the null return, because the count of the failed request is the
                    // one that must reach k.
                    callsAfter[i] = counter.calls();
                    if (pixels == nullptr) return;
                    const auto& want = clean.images[i];
                    results[i] =
                        bytes == want.size() && std::memcmp(pixels, want.data(), bytes) == 0 ? kRight : kWrong;
                });
        }
        EXPECT_EQ(HeapBytesInUse(), heapBefore) << "leak";
        EXPECT_EQ(host.openFiles(), 0);
        EXPECT_EQ(host.closes, host.opens) << "the file is not closed exactly once";
        // The leak and close checks above have already run for this case; there are no frames to
        // compare.
        if (!opened) continue;  // the failed allocation was OpenAnim's
        ASSERT_LT(callsAfterOpen, k) << "OpenAnim survived its own failed allocation";
        int64_t before = callsAfterOpen;
        for (size_t i = 0; i < results.size(); ++i) {
            // A request owns the allocations after before, up to and including its own count. With
            // k = 7, an open ending at 5 and requests ending at 6 and 9, only the second must be
            // null; the first and all later ones must be right.
            const bool madeTheFailure = before < k && k <= callsAfter[i];
            EXPECT_EQ(results[i], madeTheFailure ? kNull : kRight)
                << "request " << i << " (frame " << clean.requests[i].frame << ")";
            before = callsAfter[i];
        }
    }
    std::printf("[          ] %s: %lld allocation failure cases\n", a.name.c_str(),
                static_cast<long long>(clean.allocations));
}

// gtest accepts only letters, digits and underscores in a parameter's test name, hence the
// separate name function.
INSTANTIATE_TEST_SUITE_P(Fixtures, AllocationFailure, ::testing::ValuesIn(FixtureNames()),
                         [](const auto& param) { return FixtureTestName(param.param); });

}  // namespace
}  // namespace yafa::test

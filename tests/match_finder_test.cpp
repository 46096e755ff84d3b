#include "pack/match_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

namespace yafa::lz {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, unsigned alphabet, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
    return b;
}

size_t CommonLength(const Bytes& b, size_t from, size_t pos, size_t limit) {
    size_t n = 0;
    while (n < limit && b[from + n] == b[pos + n]) ++n;
    return n;
}

// What an exhaustive search finds: the nearest match of niceLength or more,
// else the longest, the nearest among equals, of shortest bytes or more.
Match Expected(const Bytes& b, size_t first, size_t pos, const MatchFinderSettings& s, size_t shortest) {
    const size_t limit = std::min(s.longest, b.size() - pos);
    Match best;
    if (limit < 3) return best;
    const size_t lowest = pos - std::min(pos - first, s.maxDistance);
    for (size_t from = pos; from-- > lowest;) {
        const size_t n = CommonLength(b, from, pos, limit);
        if (n >= shortest && n > best.length) best = {n, pos - from};
        if (best.length >= s.niceLength || best.length == limit) break;
    }
    return best;
}

size_t ExpectedPair(const Bytes& b, size_t first, size_t pos, size_t maxDistance) {
    const size_t lowest = pos - std::min(pos - first, maxDistance);
    for (size_t from = pos; from-- > lowest;)
        if (b[from] == b[pos] && b[from + 1] == b[pos + 1]) return pos - from;
    return 0;
}

// The last of the improving matches: the longest.
Match Longest(MatchFinder& finder, size_t pos, size_t shortest = 3) {
    std::vector<Match> improving;
    finder.Improving(pos, SIZE_MAX, shortest, improving);
    return improving.empty() ? Match{} : improving.back();
}

struct FinderCase {
    std::string name;
    size_t size;
    unsigned alphabet;
    size_t first;  // lowest position matches may copy from
    size_t start;  // first position searched
    MatchFinderSettings settings;
    size_t shortest = 3;
    friend void PrintTo(const FinderCase& c, std::ostream* os) { *os << c.name; }
};

class MatchFinderTest : public ::testing::TestWithParam<FinderCase> {};

// With an unbounded chain the finder must agree with the exhaustive search,
// also at positions it was not asked about before (skipped ones still count
// as sources).
TEST_P(MatchFinderTest, AgreesWithExhaustiveSearch) {
    const FinderCase& c = GetParam();
    MatchFinderSettings s = c.settings;
    s.chainDepth = UINT_MAX;
    s.pairs = true;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const Bytes b = RandomBytes(c.size, c.alphabet, seed);
        MatchFinder finder(b, c.first, s);
        std::mt19937 skip(seed);
        for (size_t pos = c.start; pos < b.size(); pos += 1 + skip() % 3) {
            const Match want = Expected(b, c.first, pos, s, c.shortest);
            const Match got = Longest(finder, pos, c.shortest);
            ASSERT_EQ(got.length, want.length) << "seed " << seed << " pos " << pos;
            ASSERT_EQ(got.distance, want.distance) << "seed " << seed << " pos " << pos;
            if (pos + 2 <= b.size()) {
                ASSERT_EQ(finder.PairDistance(pos), ExpectedPair(b, c.first, pos, s.maxDistance))
                    << "seed " << seed << " pos " << pos;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MatchFinderTest,
    ::testing::Values(FinderCase{"WholeInput", 3000, 4, 0, 0, {.maxDistance = SIZE_MAX, .longest = 300}},
                      FinderCase{"ShortReach", 3000, 3, 0, 0, {.maxDistance = 40, .longest = 18}, 4},
                      FinderCase{"WindowStartsLater", 3000, 4, 1200, 1500, {.maxDistance = 500}},
                      FinderCase{"NiceLengthStopsEarly", 3000, 2, 0, 0, {.maxDistance = 2000, .niceLength = 6}},
                      FinderCase{"RunsOfOneByte", 600, 1, 0, 0, {.maxDistance = 100, .longest = 257}},
                      // Stepping past the rows of a run keeps the longest match and the nearest of it.
                      FinderCase{"RunsSkipped", 3000, 2, 0, 0, {.maxDistance = 2000, .skipRuns = true}},
                      FinderCase{"RunsSkippedInAWindow", 3000, 3, 1200, 1500,
                                 {.maxDistance = 500, .longest = 40, .skipRuns = true}},
                      FinderCase{"OneRunSkipped", 600, 1, 0, 0,
                                 {.maxDistance = 100, .longest = 257, .skipRuns = true}}),
    [](const ::testing::TestParamInfo<FinderCase>& p) { return p.param.name; });

// The chain offers only candidates that could be longer than the best so far,
// and stops once the best reaches the limit.
TEST(MatchFinderSearch, OffersOnlyCandidatesThatCanBeLonger) {
    const Bytes b = {'a', 'b', 'c', 'x', 'a', 'b', 'c', 'd', 'a', 'b', 'c', 'd', 'e', 'a', 'b', 'c', 'd', 'e'};
    MatchFinder finder(b, 0, {.maxDistance = SIZE_MAX, .chainDepth = UINT_MAX});
    std::vector<Match> offered;
    Match best;
    finder.Search(13, SIZE_MAX, best, [&](Match& m, size_t length, size_t distance) {
        offered.push_back({length, distance});
        if (length > m.length) m = {length, distance};
    });
    // At 13 "abcde" ends the input: the one at 8 reaches the limit; 4 and 0 are never offered.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].length, 5u);
    EXPECT_EQ(offered[0].distance, 5u);

    offered.clear();
    best = {};
    finder.Search(13, 4, best, [&](Match& m, size_t length, size_t distance) {
        offered.push_back({length, distance});
        if (distance > 5 && length > m.length) m = {length, distance};
    });
    // The caller refuses the nearest; the search goes on to the next one that agrees.
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].length, 4u);
    EXPECT_EQ(offered[1].distance, 9u);
    EXPECT_EQ(best.distance, 9u);
}

TEST(MatchFinderSearch, ChainDepthBoundsTheCandidates) {
    // Eleven earlier "abz", of which only the farthest goes on with the same byte.
    Bytes b = {'a', 'b', 'z', 'q'};
    for (int i = 0; i < 10; ++i) b.insert(b.end(), {'a', 'b', 'z', static_cast<uint8_t>('0' + i)});
    b.insert(b.end(), {'a', 'b', 'z', 'q'});
    const size_t pos = b.size() - 4;
    MatchFinder shallow(b, 0, {.maxDistance = SIZE_MAX, .chainDepth = 10});
    MatchFinder deep(b, 0, {.maxDistance = SIZE_MAX, .chainDepth = 11});
    EXPECT_EQ(Longest(shallow, pos).length, 3u);
    EXPECT_EQ(Longest(deep, pos).length, 4u);
    EXPECT_EQ(Longest(deep, pos).distance, pos);
}

}  // namespace
}  // namespace yafa::lz

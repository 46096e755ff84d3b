// The cost parser against a plain dynamic programme that tries every earlier
// position as a source and every length, on models of the kind the packers
// give it: with one state, and with literal groups whose cost depends on
// their length (as NUKE's does).
#include "pack/cost_parser.h"

#include <gtest/gtest.h>

#include <random>

namespace yafa::lz {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kWindow = 300;
constexpr size_t kLongest = 40;

Bytes RandomBytes(size_t n, unsigned alphabet, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
    return b;
}

// Costs that grow with distance and length in steps, as the formats' do.
uint32_t ToyMatchBits(size_t length, size_t distance) {
    return 12 + (distance > 16 ? 6 : 0) + (distance > 100 ? 5 : 0) + (length > 6 ? 3 : 0) + (length > 20 ? 4 : 0);
}

// grouped: state 0 after a match; 1, 2, 3 inside a literal group, whose
// second literal and every third after it cost 2 bits more; a match after
// literals saves a bit; the region must end in literals.
template <bool kGrouped>
struct ToyModel {
    static constexpr unsigned kStates = kGrouped ? 4 : 1;
    static constexpr unsigned kStartState = 0;
    static constexpr unsigned kMatchState = 0;
    MatchFinder& finder;
    size_t end;

    static bool Final(unsigned state) { return !kGrouped || state != 0; }
    static std::pair<unsigned, uint32_t> Literal(unsigned state) {
        if (!kGrouped) return {0, 9};
        if (state == 0) return {1, 10};
        return {state == 3 ? 1 : state + 1, state == 1 ? 10 : 8};
    }
    template <class Relax>
    void Literals(size_t, unsigned state, Relax relax) {
        const auto [to, bits] = Literal(state);
        relax(1, to, bits, 0, 0);
    }
    static uint32_t MatchBits(unsigned state, size_t length, size_t distance) {
        return ToyMatchBits(length, distance) - (kGrouped && state != 0 ? 1 : 0);
    }
    static size_t Shortest() { return 3; }
    static size_t ClassEnd(size_t length) { return length; }
    void Matches(size_t pos, size_t limit, std::vector<Match>& out) {
        finder.Improving(pos, std::min(limit, kGrouped ? end - 1 - pos : limit), 3, out);
    }
};

// Every source within the window, every length, every state.
template <bool kGrouped>
uint32_t PlainLeastBits(const Bytes& b) {
    const unsigned S = ToyModel<kGrouped>::kStates;
    std::vector<uint32_t> cost((b.size() + 1) * S, kNoCost);
    cost[0] = 0;
    auto relax = [&](size_t at, unsigned state, uint32_t bits) {
        cost[at * S + state] = std::min(cost[at * S + state], bits);
    };
    for (size_t i = 0; i < b.size(); ++i) {
        for (unsigned s = 0; s < S; ++s) {
            const uint32_t here = cost[i * S + s];
            if (here == kNoCost) continue;
            const auto [to, bits] = ToyModel<kGrouped>::Literal(s);
            relax(i + 1, to, here + bits);
            const size_t limit = std::min(kLongest, b.size() - i - (kGrouped ? 1 : 0));
            for (size_t from = i - std::min(i, kWindow); from < i; ++from) {
                for (size_t n = 0; n < limit && b[from + n] == b[i + n];) {
                    ++n;
                    if (n >= 3) relax(i + n, 0, here + ToyModel<kGrouped>::MatchBits(s, n, i - from));
                }
            }
        }
    }
    uint32_t best = kNoCost;
    for (unsigned s = 0; s < S; ++s) {
        if (ToyModel<kGrouped>::Final(s)) best = std::min(best, cost[b.size() * S + s]);
    }
    return best;
}

template <bool kGrouped>
uint32_t ParsedBits(const Bytes& b, bool skipRuns) {
    MatchFinder finder(b, 0,
                       {.maxDistance = kWindow, .longest = kLongest, .chainDepth = UINT32_MAX, .skipRuns = skipRuns});
    ToyModel<kGrouped> model{finder, b.size()};
    const std::vector<Step> steps = ParseByCost(0, b.size(), model, SIZE_MAX);
    uint32_t bits = 0;
    unsigned state = 0;
    size_t pos = 0;
    for (const Step& step : steps) {
        if (step.distance == 0) {
            const auto [to, literalBits] = ToyModel<kGrouped>::Literal(state);
            bits += literalBits;
            state = to;
        } else {
            // Every match the parse takes copies what it says.
            EXPECT_LE(step.distance, std::min(pos, kWindow));
            for (size_t k = 0; k < step.length; ++k) EXPECT_EQ(b[pos + k], b[pos + k - step.distance]);
            bits += ToyModel<kGrouped>::MatchBits(state, step.length, step.distance);
            state = 0;
        }
        pos += step.length;
    }
    EXPECT_EQ(pos, b.size());
    EXPECT_TRUE(ToyModel<kGrouped>::Final(state) || b.empty());
    return bits;
}

TEST(ParseByCost, FindsTheLeastBitsThatEverySourceAndLengthGive) {
    for (unsigned alphabet : {2u, 3u, 5u}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << "alphabet " << alphabet << " seed " << seed);
            const Bytes b = RandomBytes(1500, alphabet, seed);
            EXPECT_EQ(ParsedBits<false>(b, false), PlainLeastBits<false>(b));
            EXPECT_EQ(ParsedBits<true>(b, false), PlainLeastBits<true>(b));
            EXPECT_EQ(ParsedBits<true>(b, true), PlainLeastBits<true>(b)) << "stepping over runs";
        }
    }
}

TEST(ParseByCost, EmptyAndTinyRegions) {
    for (size_t n : {0, 1, 2, 3, 4}) {
        const Bytes b(n, 7);
        EXPECT_EQ(ParsedBits<false>(b, true), PlainLeastBits<false>(b)) << n;
        if (n > 0) {
            EXPECT_EQ(ParsedBits<true>(b, true), PlainLeastBits<true>(b)) << n;
        }
    }
}

}  // namespace
}  // namespace yafa::lz

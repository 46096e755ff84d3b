// Parsing by cost for the LZ packers: a forward dynamic programme over the
// positions of a region that finds the tokens of least total size under a
// packer's exact cost of each token, from the matches a finder offers at
// every position. None of the formats has repeat offsets or adaptive codes,
// so a token's cost depends only on itself and on a small state the packer
// keeps (such as how long the literal group before it is).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "pack/match_finder.h"

namespace yafa::lz {

inline constexpr uint32_t kNoCost = UINT32_MAX;
// Match lengths up to this many are all weighed; of longer ones the last of
// each cost class and each match's whole length.
inline constexpr size_t kDenseLengths = 64;

// One token of a parse. A literal token makes one byte (or a packer's group
// of them, told by kind); a match copies length bytes from distance back.
struct Step {
    uint32_t length = 0;
    uint32_t distance = 0;  // 0 for literals
    uint8_t kind = 0;       // the packer's own tag for tokens that are not matches
};

// The state part of a model whose token costs depend on nothing before them.
struct StatelessModel {
    static constexpr unsigned kStates = 1;
    static constexpr unsigned kStartState = 0;
    static constexpr unsigned kMatchState = 0;
    static bool Final(unsigned) { return true; }
};

// The model a packer gives ParseByCost:
//   static constexpr unsigned kStates;       states between tokens
//   static constexpr unsigned kStartState;   before the first token
//   static constexpr unsigned kMatchState;   after a match
//   bool Final(unsigned state);              whether a region may end so
//   void Literals(size_t pos, unsigned state, Relax relax);
//       offers the non-match tokens at pos: relax(length, toState, bits, kind)
//   uint32_t MatchBits(unsigned state, size_t length, size_t distance);
//       kNoCost where the format has no such match
//   size_t Shortest();                       the shortest match length
//   size_t ClassEnd(size_t length);          the longest length that costs
//       what this one does at every distance (length itself where costs
//       follow no classes)
//   void Matches(size_t pos, size_t limit, std::vector<Match>& out);
//       the finder's Improving matches at pos, of at most limit bytes
// A match of niceLength bytes or more is taken as it is: the positions it
// covers are not searched, which keeps long runs linear.
template <class Model>
std::vector<Step> ParseByCost(size_t begin, size_t end, Model& model, size_t niceLength) {
    constexpr unsigned S = Model::kStates;
    struct Node {
        uint32_t cost = kNoCost;
        Step step;
        uint8_t from = 0;
    };
    const size_t n = end - begin;
    // No token costs 16 bits a byte, so no sum of costs reaches kNoCost.
    if (n > kNoCost / 16) throw std::length_error("ParseByCost: region too large");
    std::vector<Node> nodes((n + 1) * S);
    nodes[Model::kStartState].cost = 0;

    auto relaxFrom = [&](size_t i, unsigned from) {
        return [&nodes, i, from, n](size_t length, unsigned to, uint32_t bits, uint32_t distance, uint8_t kind) {
            if (bits == kNoCost || length > n - i) return;
            const uint32_t cost = nodes[i * S + from].cost + bits;
            Node& target = nodes[(i + length) * S + to];
            if (cost < target.cost) target = {cost, {static_cast<uint32_t>(length), distance, kind}, uint8_t(from)};
        };
    };

    std::vector<Match> matches;
    for (size_t i = 0; i < n; ++i) {
        bool reached = false;
        for (unsigned s = 0; s < S; ++s) reached = reached || nodes[i * S + s].cost != kNoCost;
        if (!reached) continue;
        for (unsigned s = 0; s < S; ++s)
            if (nodes[i * S + s].cost != kNoCost) model.Literals(begin + i, s, relaxFrom(i, s));

        model.Matches(begin + i, n - i, matches);
        if (matches.empty()) continue;
        auto weigh = [&](size_t length, size_t distance) {
            for (unsigned s = 0; s < S; ++s) {
                if (nodes[i * S + s].cost == kNoCost) continue;
                relaxFrom(i, s)(length, Model::kMatchState, model.MatchBits(s, length, distance),
                                static_cast<uint32_t>(distance), 0);
            }
        };
        if (matches.back().length >= niceLength) {
            weigh(matches.back().length, matches.back().distance);
            i += matches.back().length - 1;
            continue;
        }
        // Each length with the nearest match that reaches it; past
        // kDenseLengths only the last length of each cost class.
        size_t length = model.Shortest();
        for (const Match& m : matches) {
            for (; length <= std::min(m.length, kDenseLengths); ++length) weigh(length, m.distance);
            for (; length < m.length; length = model.ClassEnd(length) + 1) {
                const size_t last = model.ClassEnd(length);
                if (last >= m.length) break;
                weigh(last, m.distance);
            }
            if (length <= m.length) weigh(m.length, m.distance);
            length = m.length + 1;
        }
    }

    unsigned state = 0;
    uint32_t best = kNoCost;
    for (unsigned s = 0; s < S; ++s) {
        if (model.Final(s) && nodes[n * S + s].cost < best) {
            best = nodes[n * S + s].cost;
            state = s;
        }
    }
    std::vector<Step> steps;
    if (n == 0) return steps;
    if (best == kNoCost) throw std::logic_error("ParseByCost: the region cannot end in a final state");
    for (size_t i = n; i > 0;) {
        const Node& node = nodes[i * S + state];
        steps.push_back(node.step);
        i -= node.step.length;
        state = node.from;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

}  // namespace yafa::lz

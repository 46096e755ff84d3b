/*
 * Turns a planned change into complete value sequences, each settling the kEither pixels in its
 * own way; pixels that must be drawn or kept have the same value in all of them.
 * CandidatesWorthTrying builds the opaque and the transparent extreme itself, adds the greedy
 * string matching and the sequence with the fewest runs, and drops repeats.
 */
#include "imageio/gif_candidates.h"

#include <algorithm>
#include <array>
#include <climits>

#include "imageio/lzw_table_model.h"

namespace yafa::imageio {

Candidate StringMatchingCandidate(const PlannedChange& c) {
    // One past the largest possible palette entry, so that the model keeps transparency apart from
    // every colour; it becomes kShown in the result.
    constexpr int kTransparent = 256;
    LzwTableModel table(int(c.palette.size()) + 1);
    Candidate values;
    values.reserve(c.index.size());
    int before = kTransparent;
    for (size_t i = 0; i < c.index.size(); ++i) {
        const PixelNeed n = c.need[i];
        int v = n == PixelNeed::kColor ? c.index[i] : kTransparent;
        if (n == PixelNeed::kEither) {
            // Two points for going on with the string, one for leaving one
            // that the next pixel's possible values go on with.
            const auto score = [&](int x) {
                int points = table.ContinuesMatch(x) ? 2 : 0;
                if (i + 1 < c.index.size()) {
                    const int after = table.MatchAfter(x);
                    const PixelNeed m = c.need[i + 1];
                    const bool next = (m != PixelNeed::kKeep && table.Holds(after, c.index[i + 1])) ||
                                      (m != PixelNeed::kColor && table.Holds(after, kTransparent));
                    points += next ? 1 : 0;
                }
                return points;
            };
            const int color = c.index[i];
            const int a = score(color), b = score(kTransparent);
            // Going on with the string outweighs the look-ahead, 2 points to 1. On a tie the
            // colour is taken only if it repeats the value before; otherwise the pixel is
            // transparent.
            v = a > b ? color : b > a ? kTransparent : before == color ? color : kTransparent;
        }
        table.Add(v);
        values.push_back(v == kTransparent ? kShown : int16_t(v));
        before = v;
    }
    return values;
}

Candidate FewestRunsCandidate(const PlannedChange& c) {
    const size_t n = c.index.size();
    std::vector<std::array<int16_t, 2>> value(n);
    std::vector<std::array<uint8_t, 2>> from(n);
    std::array<int64_t, 2> cost{0, 0};
    for (size_t i = 0; i < n; ++i) {
        const PixelNeed m = c.need[i];
        // State 0 prefers the colour, state 1 transparency; a pixel without a choice has the same
        // value in both. The need decides, not the index, as a kept pixel may still carry a
        // palette entry.
        value[i] = {m == PixelNeed::kKeep ? kShown : c.index[i], m == PixelNeed::kColor ? c.index[i] : kShown};
        if (i == 0) continue;
        std::array<int64_t, 2> next{};
        for (size_t s2 = 0; s2 < 2; ++s2) {
            next[s2] = INT64_MAX;
            for (size_t s1 = 0; s1 < 2; ++s1) {
                // For colour 5, then 7 or transparent, then kept: the middle pixel costs 1 either
                // way, but the last costs 2 after the 7 and 1 after transparency, so the way back
                // yields 5, kShown, kShown.
                const int64_t k = cost[s1] + (value[i - 1][s1] != value[i][s2] ? 1 : 0);
                if (k < next[s2]) {
                    next[s2] = k;
                    from[i][s2] = uint8_t(s1);
                }
            }
        }
        cost = next;
    }
    Candidate values(n);
    // Equal costs end on transparency.
    size_t state = cost[1] <= cost[0] ? 1 : 0;
    for (size_t i = n; i-- > 0;) {
        values[i] = value[i][state];
        state = from[i][state];
    }
    return values;
}

std::vector<Candidate> CandidatesWorthTrying(const PlannedChange& c) {
    Candidate opaque, transparent;
    bool canBeOpaque = true;
    for (size_t i = 0; i < c.index.size(); ++i) {
        canBeOpaque = canBeOpaque && c.need[i] != PixelNeed::kKeep;
        opaque.push_back(c.index[i]);
        transparent.push_back(c.need[i] == PixelNeed::kColor ? c.index[i] : kShown);
    }
    std::vector<Candidate> candidates;
    if (canBeOpaque) candidates.push_back(std::move(opaque));
    // When the pixels that must be drawn use all 256 entries, no table has
    // room for a transparent one.
    std::array<bool, 256> drawn{};
    for (size_t i = 0; i < c.index.size(); ++i) {
        if (c.need[i] == PixelNeed::kColor) drawn[size_t(c.index[i])] = true;
    }
    // Without the opaque candidate the transparent ones must still go out, so the early return
    // needs both conditions.
    if (canBeOpaque && std::count(drawn.begin(), drawn.end(), true) == 256) return candidates;
    for (Candidate v : {std::move(transparent), StringMatchingCandidate(c), FewestRunsCandidate(c)}) {
        if (std::find(candidates.begin(), candidates.end(), v) == candidates.end()) candidates.push_back(std::move(v));
    }
    return candidates;
}

}  // namespace yafa::imageio

/*
 * Finds the lowest cost by dynamic programming over row boundaries: best[i] is the fewest bytes
 * that put the first i rows right, and each op carries that cost on to a later row.
 */
#include "support/reference_delta.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace yafa::test {

size_t ReferenceShortestColumn(const uint8_t* before, const uint8_t* after, size_t stride, int height, int unit) {
    const size_t u = size_t(unit);
    auto row = [&](const uint8_t* base, int y) { return base + size_t(y) * stride; };
    auto unchanged = [&](int y) { return std::memcmp(row(before, y), row(after, y), u) == 0; };
    // Unchanged rows at the bottom need no op, so the search stops after the last changed row;
    // equal columns cost 0.
    int end = 0;
    for (int y = 0; y < height; ++y) {
        if (!unchanged(y)) end = y + 1;
    }
    const size_t none = std::numeric_limits<size_t>::max();
    std::vector<size_t> best(size_t(end) + 1, none);
    best[0] = 0;
    for (int i = 0; i < end; ++i) {
        if (best[size_t(i)] == none) continue;
        // No op covers more than 255 rows.
        bool skippable = true, repeatable = true;
        for (int k = 1; k <= 255 && i + k <= end; ++k) {
            const int j = i + k;
            // Once false, a flag stays false for longer k, so testing the newest row is enough.
            skippable = skippable && k <= 127 && unchanged(j - 1);
            repeatable = repeatable && std::memcmp(row(after, i), row(after, j - 1), u) == 0;
            // A skip costs one byte, a repeat two and one unit, a copy one and k units. Five equal
            // changed rows with unit 2 cost 4 as a repeat, 11 as a copy.
            size_t cost = none;
            if (skippable) cost = 1;
            if (repeatable) cost = std::min(cost, 2 + u);
            if (k <= 127) cost = std::min(cost, 1 + size_t(k) * u);
            if (cost != none) best[size_t(j)] = std::min(best[size_t(j)], best[size_t(i)] + cost);
        }
    }
    return best[size_t(end)];
}

}  // namespace yafa::test

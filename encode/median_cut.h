// Median cut: a few colours standing for many weighted ones.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace yafa::encode {

struct WeightedColour {
    uint32_t rgb = 0;     // 0x00RRGGBB
    uint64_t weight = 1;  // how much the colour counts, at least 1
};

// Splits the colours into at most count boxes, each time the box of the
// greatest weight along its longest side at the weighted median, and returns
// each box's weighted mean. Fewer colours come back when there are fewer
// distinct ones. The result depends only on the input's contents, not on
// its order.
std::vector<uint32_t> MedianCut(std::span<const WeightedColour> colours, int count);

}  // namespace yafa::encode

/*
 * Reduces weighted colours to at most count representatives. The input is sorted and merged into
 * distinct colours, then boxes, which are contiguous ranges of that one array, are split in turn:
 * the heaviest box that still holds two colours is sorted along its widest component and cut near
 * half its weight. Each final box yields its weighted mean. Sorting a box reorders only its own
 * range, so the other boxes' indices stay valid.
 */
#include "encode/median_cut.h"

#include <algorithm>
#include <array>

namespace yafa::encode {
namespace {

unsigned Component(uint32_t rgb, int axis) { return rgb >> (16 - 8 * axis) & 0xFF; }

struct Box {
    size_t begin, end;  // a range of the sorted distinct colours
    uint64_t weight;
};

int LongestAxis(std::span<const WeightedColour> colours, const Box& box) {
    std::array<unsigned, 3> lo{255, 255, 255}, hi{0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i) {
        for (int a = 0; a < 3; ++a) {
            lo[size_t(a)] = std::min(lo[size_t(a)], Component(colours[i].rgb, a));
            hi[size_t(a)] = std::max(hi[size_t(a)], Component(colours[i].rgb, a));
        }
    }
    // The strict comparison leaves ties with the earlier component, red before green before blue.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (hi[size_t(a)] - lo[size_t(a)] > hi[size_t(axis)] - lo[size_t(axis)]) axis = a;
    return axis;
}

uint32_t Mean(std::span<const WeightedColour> colours, const Box& box) {
    std::array<uint64_t, 3> sum{};
    for (size_t i = box.begin; i < box.end; ++i)
        for (int a = 0; a < 3; ++a) sum[size_t(a)] += Component(colours[i].rgb, a) * colours[i].weight;
    uint32_t rgb = 0;
    // Half the weight is added to round to nearest: a sum of 7 over weight 2 gives 4.
    for (int a = 0; a < 3; ++a) rgb |= uint32_t((sum[size_t(a)] + box.weight / 2) / box.weight) << (16 - 8 * a);
    return rgb;
}

}  // namespace

std::vector<uint32_t> MedianCut(std::span<const WeightedColour> input, int count) {
    // Distinct colours in a fixed order, so that the input's order does not matter.
    std::vector<WeightedColour> colours(input.begin(), input.end());
    std::sort(colours.begin(), colours.end(), [](const auto& a, const auto& b) { return a.rgb < b.rgb; });
    size_t n = 0;
    for (const WeightedColour& c : colours) {
        if (n > 0 && colours[n - 1].rgb == c.rgb) {
            colours[n - 1].weight += c.weight;
        } else {
            // A zero weight counts as 1, so no box weighs nothing and Mean can divide by it.
            colours[n++] = {c.rgb, std::max<uint64_t>(c.weight, 1)};
        }
    }
    colours.resize(n);
    if (colours.empty() || count <= 0) return {};

    uint64_t total = 0;
    for (const WeightedColour& c : colours) total += c.weight;
    std::vector<Box> boxes{{0, colours.size(), total}};
    while (boxes.size() < size_t(count)) {
        size_t pick = boxes.size();
        for (size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b].end - boxes[b].begin > 1 && (pick == boxes.size() || boxes[b].weight > boxes[pick].weight))
                pick = b;
        // Every box is down to one colour, so the result is shorter than count.
        if (pick == boxes.size()) break;
        // A copy, since boxes[pick] is overwritten before the upper half is computed from the old
        // end and weight.
        Box box = boxes[pick];
        const int axis = LongestAxis(colours, box);
        std::sort(colours.begin() + std::ptrdiff_t(box.begin), colours.begin() + std::ptrdiff_t(box.end),
                  [axis](const auto& a, const auto& b) {
                      const unsigned ca = Component(a.rgb, axis), cb = Component(b.rgb, axis);
                      return ca != cb ? ca < cb : a.rgb < b.rgb;
                  });
        // The lower box takes colours until it holds half the weight; both keep one at least.
        size_t split = box.begin;
        uint64_t below = 0;
        // Weights 1, 1, 8 split as 1, 1 and 8: the loop stops at below 2 to leave the last colour
        // for the upper box.
        do below += colours[split++].weight;
        while (split + 1 < box.end && 2 * below < box.weight);
        boxes[pick] = {box.begin, split, below};
        boxes.push_back({split, box.end, box.weight - below});
    }
    std::vector<uint32_t> out;
    out.reserve(boxes.size());
    for (const Box& box : boxes) out.push_back(Mean(colours, box));
    return out;
}

}  // namespace yafa::encode

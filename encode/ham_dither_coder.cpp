#include "encode/ham_dither_coder.h"

#include <algorithm>

#include "encode/ham_row_coder.h"

namespace yafa::encode {
namespace {

// The error a pixel passes on is limited to about one HAM6 level a
// component: the levels' steps are what dithering hides, while the large
// errors where a row changes colour faster than one component a pixel would
// only smear the edge into the pixels after it.
constexpr int kMostPassed = 20;

// Sixteenths to whole units, rounded half up, also below zero.
int FromSixteenths(int v) { return (v + 8 + 16 * 1024) / 16 - 1024; }

int Component(uint32_t colour, int c) { return int(colour >> (16 - 8 * c) & 0xFF); }

}  // namespace

HamDitherCoder::HamDitherCoder(std::span<const uint32_t> palette, HamKind kind, int beam, int width)
    : kind_(kind), beam_(std::clamp(beam, 1, 255)), width_(std::max(width, 0)),
      below_(size_t(width_) * 3, 0), next_(size_t(width_) * 3 + 6, 0) {
    for (size_t i = 0; i < size_t(HamPaletteSize(kind)); ++i) palette_.push_back(i < palette.size() ? palette[i] & 0xFFFFFFu : 0);
}

void HamDitherCoder::Encode(const uint8_t* rgb, uint8_t* values) {
    if (width_ == 0) return;
    const int shift = HamControlShift(kind_), widen = 8 - shift, top = ((1 << shift) - 1) << widen;
    const size_t beam = size_t(beam_);
    steps_.resize(size_t(width_) * beam);
    nodes_.assign(1, Node{0, 0, {0, 0, 0}, 0, 0});
    // What the pixel should show from a path that hands it carry: its colour
    // and the errors passed to it, within the components' range.
    auto wanted = [&](int x, const std::array<int16_t, 3>& carry) {
        std::array<int, 3> want{};
        for (size_t c = 0; c < 3; ++c)
            want[c] = std::clamp(int(rgb[3 * size_t(x) + c]) + FromSixteenths(carry[c] + below_[3 * size_t(x) + c]), 0, 255);
        return want;
    };
    auto errorOf = [](const std::array<int, 3>& want, uint32_t shown) {
        std::array<int16_t, 3> e{};
        for (size_t c = 0; c < 3; ++c) e[c] = int16_t(std::clamp(want[c] - Component(shown, int(c)), -kMostPassed, kMostPassed));
        return e;
    };
    for (int x = 0; x < width_; ++x) {
        candidates_.clear();
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const Node& node = nodes_[i];
            const std::array<int, 3> want = wanted(x, node.carry);
            const uint32_t target = uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | uint32_t(want[2]);
            auto add = [&](uint32_t colour, uint8_t value) {
                std::array<int16_t, 3> carry = errorOf(want, colour);
                for (auto& c : carry) c = int16_t(7 * c);
                candidates_.push_back({node.cost + HamError(colour, target), colour, carry, uint16_t(i), value});
            };
            for (size_t k = 0; k < palette_.size(); ++k) add(palette_[k], uint8_t(k));
            for (int c = 0; c < 3; ++c) {
                // The two levels either side of the wanted component.
                const int below = std::min(want[size_t(c)] >> widen << widen, top);
                const int at = 16 - 8 * c;
                // Control bits: 1 modifies blue, 2 red, 3 green.
                const uint32_t control = c == 0 ? 2 : c == 1 ? 3 : 1;
                for (int level : {below, std::min(below + (1 << widen), top)}) {
                    add((node.colour & ~(0xFFu << at)) | uint32_t(level) << at, uint8_t(control << shift | uint32_t(level >> widen)));
                    if (below == top) break;
                }
            }
        }
        // The cheapest way to each colour (the first made on a tie), then the beam's worth of the cheapest.
        std::stable_sort(candidates_.begin(), candidates_.end(),
                         [](const Node& a, const Node& b) { return a.colour != b.colour ? a.colour < b.colour : a.cost < b.cost; });
        candidates_.erase(std::unique(candidates_.begin(), candidates_.end(),
                                      [](const Node& a, const Node& b) { return a.colour == b.colour; }),
                          candidates_.end());
        const size_t keep = std::min(beam, candidates_.size());
        std::partial_sort(candidates_.begin(), candidates_.begin() + std::ptrdiff_t(keep), candidates_.end(),
                          [](const Node& a, const Node& b) { return a.cost != b.cost ? a.cost < b.cost : a.colour < b.colour; });
        nodes_.assign(candidates_.begin(), candidates_.begin() + std::ptrdiff_t(keep));
        for (size_t i = 0; i < keep; ++i) steps_[size_t(x) * beam + i] = {nodes_[i].from, nodes_[i].value};
    }
    size_t at = 0;
    for (int x = width_ - 1; x >= 0; --x) {
        const Step step = steps_[size_t(x) * beam + at];
        values[x] = step.value;
        at = step.from;
    }

    // The chosen path once more, its errors passed down: 3, 5 and 1
    // sixteenths below left, below and below right (7 went right).
    std::fill(next_.begin(), next_.end(), 0);
    const uint32_t mask = (1u << shift) - 1;
    uint32_t held = 0;
    std::array<int16_t, 3> carry{};
    for (int x = 0; x < width_; ++x) {
        const std::array<int, 3> want = wanted(x, carry);
        const uint32_t v = values[x], level = (v & mask) << widen;
        switch (v >> shift) {
            case 0: held = palette_[v]; break;
            case 1: held = (held & 0xFFFF00u) | level; break;
            case 2: held = (held & 0x00FFFFu) | level << 16; break;
            default: held = (held & 0xFF00FFu) | level << 8; break;
        }
        const std::array<int16_t, 3> e = errorOf(want, held);
        for (size_t c = 0; c < 3; ++c) {
            carry[c] = int16_t(7 * e[c]);
            // next_ has a pixel of room on either side.
            next_[3 * size_t(x) + c] += 3 * e[c];
            next_[3 * size_t(x) + 3 + c] += 5 * e[c];
            next_[3 * size_t(x) + 6 + c] += e[c];
        }
    }
    std::copy(next_.begin() + 3, next_.begin() + 3 + std::ptrdiff_t(below_.size()), below_.begin());
}

}  // namespace yafa::encode

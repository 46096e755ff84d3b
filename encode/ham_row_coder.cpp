#include "encode/ham_row_coder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace yafa::encode {
namespace {

// Per component value, the modify levels ordered by distance from it, the
// lower first on a tie, widened to 8 bits: the nearest three.
using Levels = std::array<std::array<uint8_t, 3>, 256>;

Levels LevelsFor(HamKind kind) {
    const int widen = 8 - HamControlShift(kind);
    const int count = 1 << HamControlShift(kind);
    Levels levels{};
    for (int c = 0; c < 256; ++c) {
        std::vector<int> order(static_cast<size_t>(count));
        for (int l = 0; l < count; ++l) order[size_t(l)] = l << widen;
        std::stable_sort(order.begin(), order.end(), [c](int a, int b) { return std::abs(a - c) < std::abs(b - c); });
        for (size_t k = 0; k < 3; ++k) levels[size_t(c)][k] = uint8_t(order[k]);
    }
    return levels;
}

const Levels& NearestLevels(HamKind kind) {
    static const Levels ham6 = LevelsFor(HamKind::Ham6), ham8 = LevelsFor(HamKind::Ham8);
    return kind == HamKind::Ham6 ? ham6 : ham8;
}

}  // namespace

HamRowCoder::HamRowCoder(std::span<const uint32_t> palette, HamKind kind, int beam, int levels, bool ahead)
    : kind_(kind), beam_(std::clamp(beam, 1, 255)), levels_(std::clamp(levels, 1, 3)), ahead_(ahead),
      nearest_(&NearestLevels(kind)) {
    // The distinct colours, each with its first index, in colour order: the
    // first of the least errors then has the least colour.
    const int size = HamPaletteSize(kind);
    for (int i = 0; i < size; ++i) {
        const uint32_t colour = size_t(i) < palette.size() ? palette[size_t(i)] & 0xFFFFFFu : 0;
        const uint32_t key = colour << 8 | uint32_t(i);
        if (std::none_of(entryKey_.begin(), entryKey_.end(), [key](uint32_t k) { return k >> 8 == key >> 8; }))
            entryKey_.push_back(key);
    }
    std::sort(entryKey_.begin(), entryKey_.end());
    for (uint32_t key : entryKey_) {
        entryRed_.push_back(int16_t(key >> 24));
        entryGreen_.push_back(int16_t(key >> 16 & 0xFF));
        entryBlue_.push_back(int16_t(key >> 8 & 0xFF));
    }
    nearby_.resize(entryKey_.size());
    errors_.resize(entryKey_.size());
    const size_t most = size_t(beam_) * (1 + 3 * (size_t(levels_) + (ahead_ ? 1 : 0)));
    uint32_t slots = 1;
    while (slots < 2 * most) slots <<= 1;
    slotMask_ = slots - 1;
    slotStamp_.assign(slots, 0);
    slotIndex_.assign(slots, 0);
    beamNodes_.reserve(size_t(beam_));
    candidates_.reserve(most);
}

// Keeps the cheapest way to each colour: a later candidate replaces an
// earlier one only when it costs less, so ties go to the order of generation.
void HamRowCoder::Add(uint64_t cost, uint32_t colour, uint16_t from, uint8_t value) {
    uint32_t slot = (colour * 0x9E3779B1u) >> 16 & slotMask_;
    while (slotStamp_[slot] == stamp_) {
        Node& node = candidates_[slotIndex_[slot]];
        if (node.colour == colour) {
            if (cost < node.cost) node = {cost, colour, from, value};
            return;
        }
        slot = (slot + 1) & slotMask_;
    }
    slotStamp_[slot] = stamp_;
    slotIndex_[slot] = uint16_t(candidates_.size());
    candidates_.push_back({cost, colour, from, value});
}

uint64_t HamRowCoder::Encode(const uint8_t* rgb, int width, uint8_t* values) {
    if (width <= 0) return 0;
    const uint32_t shift = uint32_t(HamControlShift(kind_));
    const uint32_t widen = 8 - shift;
    const size_t beam = size_t(beam_);
    steps_.resize(size_t(width) * beam);
    beamNodes_.assign(1, Node{0, 0, 0, 0});  // every row starts from black
    // Survivors are ordered by cost, then colour: a total order, so the
    // result does not depend on how the library sorts.
    auto cheaper = [](const Node& a, const Node& b) { return a.cost != b.cost ? a.cost < b.cost : a.colour < b.colour; };

    uint64_t closest[255];
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = rgb + size_t(x) * 3;
        const uint32_t target = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (++stamp_ == 0) {
            std::fill(slotStamp_.begin(), slotStamp_.end(), 0);
            stamp_ = 1;
        }
        candidates_.clear();
        // A palette entry does not depend on the held colour: it follows the cheapest survivor.
        const uint64_t best = beamNodes_[0].cost;
        // Only the beam's worth of the closest entries can survive, since they
        // all start from there. Keys order by error, then colour.
        const size_t n = entryRed_.size();
        for (size_t i = 0; i < n; ++i) {
            const int dr = entryRed_[i] - int(p[0]), dg = entryGreen_[i] - int(p[1]), db = entryBlue_[i] - int(p[2]);
            const uint32_t error = kHamErrorWeights[0] * uint32_t(dr * dr) + kHamErrorWeights[1] * uint32_t(dg * dg) +
                                   kHamErrorWeights[2] * uint32_t(db * db);
            nearby_[i] = uint64_t(error) << 32 | entryKey_[i];
        }
        // The smallest keys by insertion: most are turned away at the first comparison.
        const size_t entries = std::min(beam, n);
        std::copy(nearby_.begin(), nearby_.begin() + std::ptrdiff_t(entries), closest);
        std::sort(closest, closest + entries);
        for (size_t i = entries; i < n; ++i) {
            const uint64_t key = nearby_[i];
            if (key >= closest[entries - 1]) continue;
            size_t j = entries - 1;
            for (; j > 0 && closest[j - 1] > key; --j) closest[j] = closest[j - 1];
            closest[j] = key;
        }
        for (size_t i = 0; i < entries; ++i) Add(best + (closest[i] >> 32), uint32_t(closest[i]) >> 8, 0, uint8_t(closest[i]));
        const bool ahead = ahead_ && x + 1 < width;
        // Modifying one component: red, green or blue, each to the closest levels.
        for (size_t i = 0; i < beamNodes_.size(); ++i) {
            const Node& node = beamNodes_[i];
            const uint32_t held = node.colour;
            for (int c = 0; c < 3; ++c) {
                const uint32_t at = 16 - 8 * uint32_t(c);
                const int want = p[c];
                const int have = int(held >> at & 0xFF);
                const uint32_t w = kHamErrorWeights[size_t(c)];
                const uint64_t rest = node.cost + HamError(held, target) - w * uint32_t((have - want) * (have - want));
                // Control bits: 1 modifies blue, 2 red, 3 green.
                const uint32_t control = c == 0 ? 2 : c == 1 ? 3 : 1;
                const auto& nearest = (*nearest_)[size_t(want)];
                for (int k = 0; k < levels_ + (ahead ? 1 : 0); ++k) {
                    const int level = k < levels_ ? nearest[size_t(k)] : (*nearest_)[p[3 + c]][0];
                    if (k == levels_ && std::find(nearest.begin(), nearest.begin() + levels_, level) != nearest.begin() + levels_)
                        continue;
                    const uint32_t colour = (held & ~(0xFFu << at)) | uint32_t(level) << at;
                    Add(rest + w * uint32_t((level - want) * (level - want)), colour, uint16_t(i),
                        uint8_t(control << shift | uint32_t(level) >> widen));
                }
            }
        }
        const size_t keep = std::min(beam, candidates_.size());
        std::partial_sort(candidates_.begin(), candidates_.begin() + std::ptrdiff_t(keep), candidates_.end(), cheaper);
        beamNodes_.assign(candidates_.begin(), candidates_.begin() + std::ptrdiff_t(keep));
        Step* steps = &steps_[size_t(x) * beam];
        for (size_t i = 0; i < keep; ++i) steps[i] = {beamNodes_[i].from, beamNodes_[i].value};
    }

    size_t at = 0;
    for (int x = width - 1; x >= 0; --x) {
        const Step step = steps_[size_t(x) * beam + at];
        values[x] = step.value;
        at = step.from;
    }
    return beamNodes_[0].cost;
}

uint64_t HamRowCoder::EncodeGreedy(const uint8_t* rgb, int width, uint8_t* values) const {
    const uint32_t shift = uint32_t(HamControlShift(kind_));
    const uint32_t widen = 8 - shift;
    uint64_t total = 0;
    uint32_t held = 0;
    const size_t n = entryRed_.size();
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = rgb + size_t(x) * 3;
        const int r = p[0], g = p[1], b = p[2];
        // The survivor of a beam of one: the least error, then the least
        // colour, then the first made (the palette entry, then red, green, blue).
        // Equal weights (the squared differences add as they are) let this loop vectorise in 16 bits.
        static_assert(kHamErrorWeights[0] == 1 && kHamErrorWeights[1] == 1 && kHamErrorWeights[2] == 1);
        const int16_t r16 = int16_t(r), g16 = int16_t(g), b16 = int16_t(b);
        int32_t least = std::numeric_limits<int32_t>::max();
        for (size_t i = 0; i < n; ++i) {
            const int16_t dr = int16_t(entryRed_[i] - r16), dg = int16_t(entryGreen_[i] - g16), db = int16_t(entryBlue_[i] - b16);
            errors_[i] = int32_t(dr) * dr + int32_t(dg) * dg + int32_t(db) * db;
            least = std::min(least, errors_[i]);
        }
        const size_t entry = size_t(std::find(errors_.begin(), errors_.end(), least) - errors_.begin());
        uint64_t best = uint64_t(least) << 32 | entryKey_[entry] >> 8;
        uint8_t value = uint8_t(entryKey_[entry]);
        const int have[3] = {int(held >> 16), int(held >> 8 & 0xFF), int(held & 0xFF)};
        const int want[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
            const uint32_t at = 16 - 8 * uint32_t(c);
            const int level = (*nearest_)[size_t(want[c])][0];
            uint32_t error = 0;
            for (int k = 0; k < 3; ++k) {
                const int d = (k == c ? level : have[k]) - want[k];
                error += kHamErrorWeights[size_t(k)] * uint32_t(d * d);
            }
            const uint64_t key = uint64_t(error) << 32 | (held & ~(0xFFu << at)) | uint32_t(level) << at;
            if (key < best) {
                best = key;
                // Control bits: 1 modifies blue, 2 red, 3 green.
                const uint32_t control = c == 0 ? 2 : c == 1 ? 3 : 1;
                value = uint8_t(control << shift | uint32_t(level) >> widen);
            }
        }
        total += best >> 32;
        held = uint32_t(best);
        if (values != nullptr) values[x] = value;
    }
    return total;
}

}  // namespace yafa::encode

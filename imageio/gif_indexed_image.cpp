/*
 * Turns a candidate's palette indices into entries of one colour table, with slotOf remembering
 * each index's entry so that it is resolved once. Both ways give the kShown pixels one transparent
 * entry of their own and return nothing when there is no room for it. The global way also fails on
 * a colour the file's table lacks, while the local one builds its table in order of first use.
 */
#include "imageio/gif_indexed_image.h"

#include <algorithm>
#include <array>

namespace yafa::imageio {

std::optional<IndexedImage> InGlobalTable(const Candidate& values, const PlannedChange& c, const GlobalTable& global) {
    std::array<int, 256> slotOf;
    slotOf.fill(-1);
    std::vector<bool> used(size_t(ColorTableSize(global.colors.size())), false);
    bool anyTransparent = false;
    IndexedImage s;
    s.pixels.reserve(values.size());
    for (int16_t v : values) {
        if (v == kShown) {
            anyTransparent = true;
            // A placeholder that keeps pixels in step with values until the transparent entry is
            // known.
            s.pixels.push_back(0);
            continue;
        }
        int& slot = slotOf[size_t(v)];
        if (slot < 0) {
            const auto it = global.slot.find(c.palette[size_t(v)]);
            if (it == global.slot.end()) return std::nullopt;
            slot = it->second;
            used[size_t(slot)] = true;
        }
        s.pixels.push_back(uint8_t(slot));
    }
    if (anyTransparent) {
        // Padding counts as free: 5 colours make a table of 8, so entries 5 to 7 are never used.
        const auto free = std::find(used.begin(), used.end(), false);
        if (free == used.end()) return std::nullopt;
        s.transparent = int(free - used.begin());
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i] == kShown) s.pixels[i] = uint8_t(s.transparent);
        }
    }
    return s;
}

std::optional<IndexedImage> InLocalTable(const Candidate& values, const PlannedChange& c) {
    std::array<int, 256> slotOf;
    slotOf.fill(-1);
    IndexedImage s;
    s.pixels.reserve(values.size());
    bool anyTransparent = false;
    for (int16_t v : values) {
        if (v == kShown) {
            anyTransparent = true;
            continue;
        }
        int& slot = slotOf[size_t(v)];
        if (slot < 0) {
            slot = int(s.local.size());
            s.local.push_back(c.palette[size_t(v)]);
        }
    }
    if (anyTransparent) {
        if (s.local.size() == 256) return std::nullopt;
        s.transparent = int(s.local.size());
        // Even an image of kShown pixels alone gets a local table this way; an empty one would
        // mean the global table.
        s.local.push_back(0);
    }
    for (int16_t v : values) s.pixels.push_back(v == kShown ? uint8_t(s.transparent) : uint8_t(slotOf[size_t(v)]));
    return s;
}

}  // namespace yafa::imageio

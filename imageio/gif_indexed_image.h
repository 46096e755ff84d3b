// GIF export: a candidate encoding as the entries of a colour table, in the
// file's global table or in a local one of its own.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "imageio/gif_candidates.h"
#include "imageio/gif_colour_table.h"

namespace yafa::imageio {

struct IndexedImage {
    std::vector<uint8_t> pixels;  // table entries, row by row
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<uint32_t> local;  // empty: the global table
};

// In the global table: every colour must be in it, and a transparent pixel
// needs an entry that no pixel uses. None when the table cannot hold it.
std::optional<IndexedImage> InGlobalTable(const Candidate& values, const PlannedChange& c, const GlobalTable& global);
// In a table of its own: the colours it uses, then the transparent entry.
std::optional<IndexedImage> InLocalTable(const Candidate& values, const PlannedChange& c);

}  // namespace yafa::imageio

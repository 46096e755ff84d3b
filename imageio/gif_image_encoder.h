// GIF export, stage 3: a planned change compressed in every way it can be
// stored, and the smallest kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/gif_change_plan.h"
#include "imageio/gif_colour_table.h"

namespace yafa::imageio {

// The longest delay one frame's 16-bit field holds, in centiseconds.
constexpr int64_t kLongestGifDelay = 65535;

struct EncodedImage {
    std::vector<uint8_t> bytes;  // graphic control, image and data blocks, as the file holds them
    std::string error;
};

// Every candidate in the global table and in one of its own, compressed; the
// smallest wins, the first of equals. The screen is width x height; a
// duration beyond one frame's field goes on in transparent 1 x 1 frames.
EncodedImage EncodeChange(const PlannedChange& c, const GlobalTable& global, int width, int height);

}  // namespace yafa::imageio

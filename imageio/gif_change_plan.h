// GIF export, stage 2: what a frame must store, against the screen as the
// file shows it after the frames before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/gif_frame_colours.h"

namespace yafa::imageio {

// Each pixel of the rectangle either must show its colour, may (it shows
// already), or must stay as it is shown.
enum class PixelNeed : uint8_t { kColor, kEither, kKeep };

struct PlannedChange {
    Rect rect;  // 1 x 1 with nothing to draw when the screen stays as it is
    std::vector<uint32_t> palette;
    std::vector<int16_t> index;  // an entry of palette, or kShown
    std::vector<PixelNeed> need;
    int64_t duration = 0;
    std::string error;
};

// screen (width pixels a row): what the file shows after the frames before;
// updated to what it shows after this one. A quantised pixel that may stay
// stays when the screen shows it no further from its colour, if enough of
// them do and the colours drawn leave a table slot for transparency: else
// the frame is drawn whole, as the quantiser made it.
PlannedChange PlanChange(ColoredRect&& c, Pixels& screen, bool first, int width);

}  // namespace yafa::imageio

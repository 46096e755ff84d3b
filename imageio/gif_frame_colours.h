// GIF export, stage 1: a frame's changed rectangle in at most 256 colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/changed_rect.h"

namespace yafa::imageio {

// A pixel to stay as the screen shows it, in place of a palette entry.
constexpr int16_t kShown = -1;

// A frame's rectangle in its own colours: an index into palette per pixel, or kShown.
struct ColoredRect {
    Rect rect;
    std::vector<uint32_t> palette;
    std::vector<int16_t> index;
    // Quantised frames: the rectangle's own colours, and its pixels that may
    // stay as the screen shows them.
    std::vector<uint32_t> source;
    std::vector<uint8_t> unchanged;
    std::string error;
};

// The rectangle that changed since previous (the whole frame when there is
// none) in its own colours when there are few enough (the changed pixels'
// first), else quantised, dithered or not. Frames are width x height.
ColoredRect ColorFrame(const Pixels* previous, const Pixels& current, int width, int height, bool dither);

}  // namespace yafa::imageio

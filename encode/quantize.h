// Colour reduction with libimagequant: one palette for a run of frames.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "encode/rgb_image.h"

namespace yafa::encode {

struct QuantizedFrame {
    std::vector<uint32_t> palette;  // 0x00RRGGBB, at most maxColors entries
    std::vector<uint8_t> indices;   // one per pixel
};

// Chooses at most maxColors (2..256) colours from all frames together and
// maps every frame onto them, on up to `threads` threads of the quantiser's
// own (0: one per core). The quantiser refines the palette while it
// maps a frame, so each frame carries the palette its indices refer to;
// they agree in most cases, not always. Dithering spreads each pixel's error
// over its neighbours; without it every pixel takes its nearest colour.
bool QuantizeFrames(std::span<const RgbImage> frames, int maxColors, bool dither, unsigned threads,
                    std::vector<QuantizedFrame>& out, std::string& error);

}  // namespace yafa::encode

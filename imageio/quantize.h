// Frames of more than 256 colours brought down to a 256-colour palette.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yafa::imageio {

struct Quantized {
    std::vector<uint32_t> palette;  // 0x00RRGGBB, at most 256 entries
    std::vector<uint8_t> indices;   // one per pixel
};

// rgb: width x height pixels 0x00RRGGBB, to at most maxColors colours.
// Dithering spreads each pixel's error over its neighbours; without it every
// pixel takes its nearest palette colour. The quantiser runs on the calling
// thread alone.
bool Quantize(const std::vector<uint32_t>& rgb, int width, int height, int maxColors, bool dither, Quantized& out,
              std::string& error);

}  // namespace yafa::imageio

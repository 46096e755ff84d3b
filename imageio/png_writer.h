// PNG files in memory, written with libpng's simplified writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yafa::imageio {

// PNG files in memory; false with error set on failure.
// 8-bit RGB from 32-bit 0x00RRGGBB pixels.
bool EncodeRgbPng(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& png,
                  std::string& error);
// A palette image holding palette (0x00RRGGBB, 1 to 256 entries) as it stands.
bool EncodeIndexedPng(const uint8_t* indices, const uint32_t* palette, uint32_t entries, uint32_t width,
                      uint32_t height, std::vector<uint8_t>& png, std::string& error);
// The same RGB as the indices through palette (256 entries), in the smallest
// palette image: only the colours used, each once.
bool EncodeCompactPalettePng(const uint8_t* indices, const uint32_t* palette, uint32_t width, uint32_t height,
                             std::vector<uint8_t>& png, std::string& error);

}  // namespace yafa::imageio

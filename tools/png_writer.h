#pragma once

#include <cstdint>
#include <string>

namespace yafa::tool {

// 8-bit RGB from 32-bit 0x00RRGGBB pixels. False with error set on failure.
bool WriteRgbPng(const std::string& path, const uint32_t* pixels, uint32_t width, uint32_t height, std::string& error);
// 8-bit palette image with a 256-entry PLTE from palette (0x00RRGGBB).
bool WriteIndexedPng(const std::string& path, const uint8_t* indices, const uint32_t* palette, uint32_t width,
                     uint32_t height, std::string& error);

}  // namespace yafa::tool

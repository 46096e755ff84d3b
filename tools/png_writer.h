#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace yafa::tool {

// 8-bit RGB from 32-bit 0x00RRGGBB pixels, written to out. False with error
// set to libpng's reason on failure.
bool WriteRgbPng(std::FILE* out, const uint32_t* pixels, uint32_t width, uint32_t height, std::string& error);
// 8-bit palette image with a 256-entry PLTE from palette (0x00RRGGBB).
bool WriteIndexedPng(std::FILE* out, const uint8_t* indices, const uint32_t* palette, uint32_t width,
                     uint32_t height, std::string& error);

}  // namespace yafa::tool

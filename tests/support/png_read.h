// PNG files read back with libpng, as a viewer would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yafa::test {

struct Png {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;    // RGB, or indices when read as a palette image
    std::vector<uint8_t> colormap;  // RGB entries of a palette image
    uint32_t colormapEntries = 0;
    bool storedAsPalette = false;   // the file itself holds a PLTE image
};

// indexed: read as palette indices with their colour map. Empty on failure.
Png ReadPng(const std::string& path, bool indexed);

// 0x00RRGGBB pixels of an RGB reading.
std::vector<uint32_t> PngPixels(const Png& png);

}  // namespace yafa::test

// GIF colour tables: the file's global one and the images' local ones.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace yafa::imageio {

// A GIF colour table holds a power of two entries, at least two.
int ColorTableSize(size_t colors);

struct ColorMapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using ColorMap = std::unique_ptr<ColorMapObject, ColorMapDeleter>;

// colors (0x00RRGGBB) as giflib's table, black in the entries beyond them.
ColorMap MakeColorMap(const std::vector<uint32_t>& colors);

// The colour table of the whole file, and each colour's entry in it.
struct GlobalTable {
    std::vector<uint32_t> colors;
    std::unordered_map<uint32_t, uint8_t> slot;
    ColorMap map;

    explicit GlobalTable(std::vector<uint32_t> c);
};

}  // namespace yafa::imageio

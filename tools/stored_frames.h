// A YAFA file's frames as the file holds them: the values that the reading
// side's stages give before the output (palette indices, HAM codes, 15- and
// 24-bit colour) and the palette each frame is shown with. The plug-in
// hands a host only pixels, or palette indices where there are any, so the
// tool reads these through the same reading side compiled into it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/yafa_format.h"

namespace yafa::tool {

struct StoredFrames {
    int32_t width = 0, height = 0;
    int32_t depth = 0;       // as the reading side takes it: 8 for chunky deltas
    int32_t frameMode = 0;   // from INFO
    int32_t flags = 0;       // from INFO
    int32_t colorCount = 0;  // entries of a frame palette block
    size_t valueBytes = 1;   // bytes of one pixel value: 1, 2 (15-bit) or 3 (24-bit)
    std::vector<std::vector<uint8_t>> values;        // each frame's width x height values
    std::vector<std::array<uint32_t, 256>> palettes;  // the palette each frame is shown with

    bool chunky() const { return IsChunkyMode(frameMode); }
};

// Every frame of path in order; false with error set when the file does not
// open or a frame does not decode. path may be a file served from memory.
bool ReadStoredFrames(const std::string& path, StoredFrames& out, std::string& error);

}  // namespace yafa::tool

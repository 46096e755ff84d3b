// A YAFA file's frames as the file holds them: the values that the reading
// side's stages give before the output (palette indices, HAM codes, 15- and
// 24-bit colour) and the palette each frame is shown with. The plug-in
// hands a host only pixels, or palette indices where there are any, so the
// tool reads these through the same reading side compiled into it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "format/yafa_format.h"

namespace yafa::tool {

struct StoredFrames {
    int32_t width = 0, height = 0;
    int32_t frameCount = 0;
    int32_t depth = 0;       // as the reading side takes it: 8 for chunky deltas
    int32_t frameMode = 0;   // from INFO
    int32_t flags = 0;       // from INFO
    int32_t colorCount = 0;  // entries of a frame palette block
    size_t valueBytes = 1;   // bytes of one pixel value: 1, 2 (15-bit) or 3 (24-bit)
    std::vector<std::vector<uint8_t>> values;  // each frame's width x height values
    // The palette each frame is shown with; one for them all when the file
    // has no frame palettes, as only those blocks change it.
    std::vector<std::array<uint32_t, 256>> palettes;

    bool chunky() const { return IsChunkyMode(frameMode); }
    bool framePalettes() const { return (flags & YAFA_FLAG_FRAME_PALETTE) != 0 && colorCount > 0; }
    const std::array<uint32_t, 256>& PaletteOf(size_t frame) const {
        return palettes[palettes.size() == 1 ? 0 : frame];
    }
};

// Called with each frame in order: its number, width x height values and
// the palette it is shown with; false stops the reading, error set.
using StoredFrameVisitor =
    std::function<bool(size_t frame, std::span<const uint8_t> values, const std::array<uint32_t, 256>& palette,
                       std::string& error)>;

// Every frame of path in order, one at a time, with out's header fields set
// and its frames left empty; false with error set when the file does not
// open, a frame does not decode or visit stops. path may be a file served
// from memory.
bool VisitStoredFrames(const std::string& path, StoredFrames& out, const StoredFrameVisitor& visit,
                       std::string& error);

// Every frame of path in order, kept in out.
bool ReadStoredFrames(const std::string& path, StoredFrames& out, std::string& error);

}  // namespace yafa::tool

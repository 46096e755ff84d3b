// The rectangle of a frame that differs from the frame before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yafa::imageio {

using Pixels = std::vector<uint32_t>;  // 0x00RRGGBB, width x height

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    size_t area() const { return size_t(width) * size_t(height); }
};

// Where current differs from previous (both width x height); empty when nothing does.
Rect ChangedRect(const uint32_t* previous, const uint32_t* current, int width, int height);

}  // namespace yafa::imageio

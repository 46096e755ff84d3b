/*
 * Scans every pixel of two equally sized frames and grows a bounding box around those that differ.
 */
#include "imageio/changed_rect.h"

#include <algorithm>

namespace yafa::imageio {

Rect ChangedRect(const uint32_t* previous, const uint32_t* current, int width, int height) {
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint32_t* a = previous + size_t(y) * size_t(width);
        const uint32_t* b = current + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            if (a[x] != b[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    // No pixel differed. Otherwise both edges are inclusive, hence the + 1: changes at x 3 and 5
    // give width 3.
    if (right < 0) return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace yafa::imageio

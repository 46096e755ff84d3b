#pragma once

#include <cstdint>
#include <span>

#include "plugin/allocator.h"

struct YafaAnim;

namespace yafa {

// One frame's pixel values, one per pixel in rows of width: either a block
// converted from bitplanes (owned here) or the chunky source itself.
struct ChunkyBuffer {
    std::span<const uint8_t> pixels;
    Block owned;
};

// Chooses or builds the frame's ChunkyBuffer from planes[activePlane] (delta
// frames) or frame. False when the converted buffer cannot be allocated.
bool SelectChunkyBuffer(const YafaAnim& anim, std::span<const uint8_t> frame, bool deltaFrame, ChunkyBuffer& chunky);

}  // namespace yafa

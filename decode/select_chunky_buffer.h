#pragma once

#include <cstdint>
#include <span>

struct YafaAnim;

namespace yafa {

// Chooses or builds the frame's ChunkyBuffer, one value per pixel in rows of
// width: from planes[activePlane] (delta frames) or frame, converted from
// bitplanes into anim.chunky or taken in place for chunky frames. False
// when the conversion buffer cannot grow.
bool SelectChunkyBuffer(YafaAnim& anim, std::span<const uint8_t> frame, bool deltaFrame,
                        std::span<const uint8_t>& chunky);

}  // namespace yafa

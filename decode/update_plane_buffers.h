#pragma once

#include <cstdint>
#include <span>

struct YafaAnim;

namespace yafa {

// Loads the leading full frames into the plane buffers (a frame shorter
// than a plane buffer reads as zero past its end) and switches activePlane
// after a delta frame.
void UpdatePlaneBuffers(YafaAnim& anim, int32_t frameIndex, std::span<const uint8_t> frame, bool deltaFrame);

}  // namespace yafa

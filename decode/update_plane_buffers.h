#pragma once

#include <cstdint>
#include <span>

struct YafaAnim;

namespace yafa {

// Loads the leading full frames into the plane buffers and switches
// activePlane after a delta frame. frame holds at least one plane buffer's
// bytes whenever the frame is a full frame.
void UpdatePlaneBuffers(YafaAnim& anim, int32_t frameIndex, std::span<const uint8_t> frame, bool deltaFrame);

}  // namespace yafa

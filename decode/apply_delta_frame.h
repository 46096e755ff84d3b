#pragma once

#include <cstdint>
#include <span>

struct YafaAnim;

namespace yafa {

// Patches planes[activePlane] from the op and data lists of a delta frame.
void ApplyDeltaFrame(YafaAnim& anim, std::span<const uint8_t> frame);

}  // namespace yafa

#pragma once

#include <cstdint>
#include <span>

struct YafaAnim;

namespace yafa {

// Replaces palette entries 0 to colorCount - 1 from the palette block at the
// end of frame. A frame shorter than the block carries none.
void ReadFramePalette(YafaAnim& anim, std::span<const uint8_t> frame);

}  // namespace yafa

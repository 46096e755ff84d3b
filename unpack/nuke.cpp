#include "unpack/nuke.h"

namespace yafa {

// Placeholder until the NUKE decoder lands: every NUKE chunk is refused.
bool UnpackNukeChunk(std::span<const uint8_t>, uint32_t, std::span<uint8_t>, size_t, size_t) { return false; }

}  // namespace yafa

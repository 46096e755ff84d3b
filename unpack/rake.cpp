#include "unpack/rake.h"

namespace yafa {

// Placeholder until the RAKE decoder lands: every RAKE chunk is refused.
bool UnpackRakeChunk(std::span<const uint8_t>, uint32_t, std::span<uint8_t>, size_t, size_t) { return false; }

}  // namespace yafa

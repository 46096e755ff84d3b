// Packer for FAST chunks of the XPKF container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yafa {

// Packs output[regionStart, regionStart + regionLength) as one FAST chunk.
// Matches may reach back into output before regionStart (earlier chunks of
// the same container), up to 4,095 bytes. The last control word is filled
// with literal flags and zero bytes so that the two streams meet exactly;
// the decoder writes those bytes into the output margin behind the region.
std::vector<uint8_t> PackFastChunk(std::span<const uint8_t> output, size_t regionStart, size_t regionLength);

}  // namespace yafa

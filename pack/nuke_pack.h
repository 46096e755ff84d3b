// Packer for NUKE chunks of the XPKF container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yafa {

// Packs output[regionStart, regionStart + regionLength) as one NUKE chunk
// whose matches may copy from anywhere in output below the region too (what
// earlier chunks left in the output block). The result's size is the packed
// length. The decoder writes one byte into the margin behind an empty region.
std::vector<uint8_t> PackNukeChunk(std::span<const uint8_t> output, size_t regionStart, size_t regionLength);

}  // namespace yafa

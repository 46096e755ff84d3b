// Packs one region of an output block as a RAKE chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yafa {

// The most tokens a chunk can hold: the byte area, one byte per token, ends
// at a 16-bit position and begins at 4.
inline constexpr size_t kRakeMaxTokens = 65531;

// Packs output[regionStart, regionStart + regionLength) as one RAKE chunk and
// returns the chunk's data (its size is the packed length): the byte area,
// the bit stream, and the zero word of look-ahead that a decoder's window
// reads past the stream's last bit. The chunk copies
// only from within the region, so it decodes the same wherever the region
// lies in the block. Every token makes at least one byte, so regions of up to
// kRakeMaxTokens bytes always fit; a longer region fits only when it needs no
// more tokens than that, and callers should cut chunks of at most 32 KB.
// Returns an empty vector when the region does not fit, and for an empty
// region, which no chunk can describe (a chunk holds at least one token).
std::vector<uint8_t> PackRakeChunk(std::span<const uint8_t> output, size_t regionStart, size_t regionLength);

}  // namespace yafa

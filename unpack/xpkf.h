// XPKF container: a header naming one packer, then stored and packed chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/allocator.h"
#include "plugin/host_services.h"

namespace yafa {

inline constexpr size_t XPKF_OUTPUT_MARGIN = 16384;
inline constexpr uint8_t XPKF_FLAG_LONG_HEADERS = 1;
inline constexpr uint8_t XPKF_FLAG_EXTENDED_HEADER = 4;
inline constexpr uint8_t XPKF_CHUNK_STORED = 0;
inline constexpr uint8_t XPKF_CHUNK_PACKED = 1;
inline constexpr uint8_t XPKF_CHUNK_END = 15;

// Reads a container from file, positioned just after its "XPKF" tag. On
// success frameData holds the unpacked bytes (none when the end chunk comes
// first) and length their count. input holds each packed chunk while it is
// decoded. Both blocks are the caller's working blocks: whatever memory they
// hold is used again, and they keep it. On failure length is left untouched,
// and so is frameData when the packer id is refused.
bool UnpackXpkf(HostFile& file, Block& frameData, Block& input, uint32_t& length);

}  // namespace yafa

// NUKE chunks of the XPKF container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "unpack/chunk_decoder.h"

namespace yafa {

// See ChunkDecoder in unpack/chunk_decoder.h for the arguments.
bool UnpackNukeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t regionLength);
// The same, telling report (when not null) where the streams ended.
bool UnpackNukeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t regionLength, ChunkReport* report);

}  // namespace yafa

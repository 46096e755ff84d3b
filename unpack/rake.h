// RAKE chunks of the XPKF container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "unpack/chunk_decoder.h"

#include "decode/simd.h"

namespace yafa {

// See ChunkDecoder in unpack/chunk_decoder.h for the arguments.
bool UnpackRakeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t regionLength);
// The same, telling report (when not null) where the streams ended.
bool UnpackRakeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t regionLength, ChunkReport* report);
// The same with the steps for the given instructions: Simd::Avx2 takes
// LZCNT and BMI2 where the processor has them, anything else the plain steps.
bool UnpackRakeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t regionLength, Simd simd);

}  // namespace yafa

// Plain forms of the four unpackers, with the arguments of the fast ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace yafa::test {

bool ReferenceUnpackFastChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                              size_t regionStart, size_t regionLength);
bool ReferenceUnpackNukeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                              size_t regionStart, size_t regionLength);
bool ReferenceUnpackRakeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                              size_t regionStart, size_t regionLength);
// tokens, when given, counts the stream's literals, runs and matches.
bool ReferenceDecodeS404(std::span<const uint8_t> in, uint32_t endOffset, std::span<uint8_t> out,
                         size_t* tokens = nullptr);

}  // namespace yafa::test

// The form shared by the chunk decoders of the XPKF container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace yafa {

// data: the chunk's input block (its packed length rounded up to 4 bytes);
// packedLength: the length from the chunk header; out: the whole output
// block; the chunk's region is [regionStart, regionStart + regionLength).
// Returns false when the stream would reach outside its blocks.
using ChunkDecoder = bool (*)(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                              size_t regionStart, size_t regionLength);

// Where a chunk's streams ended, for a strict reader of the format; filled
// once the chunk has decoded, never inside the loops.
struct ChunkReport {
    size_t written = 0;             // output bytes the chunk's tokens wrote
    bool lookAheadMissing = false;  // the last window reads past the chunk's data
    bool lookAheadNotZero = false;  // the bits the last window holds are not all zero
    bool streamsCrossed = false;    // the two streams overlap where they met
    size_t unusedAt = 0;            // where bytes that no stream took begin, in the chunk's data
    size_t unused = 0;              // how many there are
};
// The same form with a report, which may be null.
using ReportingChunkDecoder = bool (*)(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                                       size_t regionStart, size_t regionLength, ChunkReport* report);

}  // namespace yafa

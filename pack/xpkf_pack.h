// Writer of XPKF containers, for tests, benchmarks and tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yafa {

// Packs output[regionStart, regionStart + regionLength) as one chunk; the
// bytes before regionStart are earlier chunks that matches may refer to.
using ChunkPacker = std::vector<uint8_t> (*)(std::span<const uint8_t> output, size_t regionStart,
                                             size_t regionLength);

struct XpkfPackOptions {
    char packerId[4] = {'F', 'A', 'S', 'T'};
    ChunkPacker packer = nullptr;  // e.g. PackFastChunk; none stores every chunk
    size_t chunkSize = 32768;      // bytes of frame per chunk
    bool longHeaders = false;      // 32-bit chunk lengths (needed for chunks above 65535)
    size_t extensionLength = 0;    // > 0: XPKF_FLAG_EXTENDED_HEADER with that many extension bytes
    // The end chunk as its type byte alone, as some older files end: the
    // reader takes its lengths from whatever follows (the next frame, or
    // nothing at the file's end) and uses nothing of them. Fixtures only;
    // every writer of files gives the end chunk its whole header.
    bool endTypeOnly = false;
};

// The whole container, starting with "XPKF". Each chunk is packed, or stored
// where packing does not make it smaller; an end chunk with its whole header
// (lengths 0) closes the container. The header's two numbers that the reader
// passes over hold what they mean: at offset 4 the container's length after
// its first 8 bytes (its end chunk included), at offset 12 the frame's
// unpacked length, the sum of the chunks' unpacked lengths.
std::vector<uint8_t> PackXpkf(std::span<const uint8_t> frame, const XpkfPackOptions& options);

}  // namespace yafa

// One chunk decoder of the XPKF container over arbitrary chunk data and
// region sizes, and round trips through its packer.
//
// Input: mode byte, then
// - decode (mode bit 0 clear): region start, region length, tail and packed
//   length (16 bits each), then the chunk data. The output block is exactly
//   start + length + tail bytes; with mode bit 1 the packed length is taken
//   as given, else it is the data's size.
// - round trip (mode bit 0 set): region start (16 bits, at most the payload),
//   then the payload, which the packer packs from the start on and the
//   decoder must give back exactly.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "unpack/chunk_decoder.h"
#include "unpack/xpkf.h"

namespace yafa::fuzz {

using ChunkPackerFn = std::vector<uint8_t> (*)(std::span<const uint8_t> output, size_t regionStart,
                                               size_t regionLength);

// Bytes before the region: what earlier chunks would have left there.
inline void FillEarlierOutput(std::vector<uint8_t>& out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i * 131 + (i >> 5));
}

inline int RunChunkDecoder(const uint8_t* data, size_t size, ChunkDecoder decoder, ChunkPackerFn packer) {
    FuzzInput input(data, size);
    const uint8_t mode = input.U8();
    if ((mode & 1) == 0) {
        const size_t start = input.U16();
        const size_t length = input.U16();
        const size_t tail = input.U16() % (XPKF_OUTPUT_MARGIN + 1);
        const uint16_t packed = input.U16();
        const std::vector<uint8_t> chunk = input.Rest();
        const uint32_t packedLength = (mode & 2) ? packed : static_cast<uint32_t>(chunk.size());
        std::vector<uint8_t> out(start + length + tail);
        FillEarlierOutput(out, start);
        decoder(chunk, packedLength, out, start, length);
        return 0;
    }
    const size_t wantedStart = input.U16();
    const std::vector<uint8_t> payload = input.Rest();
    const size_t start = std::min(wantedStart, payload.size());
    const size_t length = payload.size() - start;
    const std::vector<uint8_t> chunk = packer(payload, start, length);
    if (chunk.empty()) return 0;  // the packer cannot describe this region
    // The XPKF reader hands over the data rounded up to 4 bytes.
    std::vector<uint8_t> block((chunk.size() + 3) & ~size_t{3}, 0);
    std::copy(chunk.begin(), chunk.end(), block.begin());
    std::vector<uint8_t> out(payload.size() + XPKF_OUTPUT_MARGIN, 0);
    std::copy_n(payload.begin(), start, out.begin());
    Check(decoder(block, static_cast<uint32_t>(chunk.size()), out, start, length), "a packed chunk does not decode");
    Check(std::equal(payload.begin(), payload.end(), out.begin()), "a packed chunk decodes to other bytes");
    return 0;
}

}  // namespace yafa::fuzz

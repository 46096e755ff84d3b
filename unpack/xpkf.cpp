#include "unpack/xpkf.h"

#include <cstring>
#include <utility>

#include "unpack/chunk_decoder.h"
#include "unpack/fast.h"
#include "unpack/nuke.h"
#include "unpack/rake.h"

namespace yafa {
namespace {

// No packer expands a chunk's data more than this: a larger unpacked length
// comes from a damaged header and must not size the output block.
constexpr uint64_t kLargestExpansion = 256;
constexpr uint64_t kLargestBlock = 0xFFFFFFFFu;

ChunkDecoder DecoderFor(const uint8_t id[4]) {
    if (std::memcmp(id, "FAST", 4) == 0) return &UnpackFastChunk;
    if (std::memcmp(id, "NUKE", 4) == 0) return &UnpackNukeChunk;
    if (std::memcmp(id, "RAKE", 4) == 0) return &UnpackRakeChunk;
    return nullptr;
}

}  // namespace

bool UnpackXpkf(HostFile& file, Block& frameData, uint32_t& length) {
    file.ReadBE32();
    // A short read leaves zeros, which name no packer.
    uint8_t id[4] = {};
    file.Read(id);
    const ChunkDecoder decoder = DecoderFor(id);
    if (decoder == nullptr) return false;
    file.ReadBE32();
    file.Skip(16);
    const uint8_t flags = file.ReadByte();
    file.Skip(3);
    if (flags & XPKF_FLAG_EXTENDED_HEADER) file.Skip(file.ReadBE16());
    const bool longHeaders = (flags & XPKF_FLAG_LONG_HEADERS) != 0;

    Block out;
    uint64_t outLength = 0;
    for (;;) {
        const uint8_t type = file.ReadByte();
        file.Skip(3);
        const uint64_t packedLength = longHeaders ? file.ReadBE32() : file.ReadBE16();
        const uint64_t unpackedLength = longHeaders ? file.ReadBE32() : file.ReadBE16();
        if (type == XPKF_CHUNK_END) break;
        if (type != XPKF_CHUNK_STORED && type != XPKF_CHUNK_PACKED) return false;

        const uint64_t dataLength = (packedLength + 3) & ~uint64_t{3};
        // The data may run into the margin, but no further.
        if (type == XPKF_CHUNK_STORED && dataLength > unpackedLength + XPKF_OUTPUT_MARGIN) return false;
        // The data come first: what the file really holds, not what the header
        // claims, bounds how far the chunk may make the output grow.
        Block in;
        if (dataLength > 0 && !ReadBlock(file, static_cast<size_t>(dataLength), in)) return false;
        const uint64_t blockSize = outLength + unpackedLength + XPKF_OUTPUT_MARGIN;
        if (unpackedLength > kLargestExpansion * in.size() || blockSize > kLargestBlock) return false;
        // Empty chunks leave the size alone; skipping the call keeps long runs of them cheap.
        if (blockSize != out.size() && !out.Resize(blockSize)) return false;

        if (type == XPKF_CHUNK_PACKED) {
            if (!decoder(in.span(), static_cast<uint32_t>(packedLength), out.span(), outLength, unpackedLength)) {
                return false;
            }
        } else if (dataLength > 0) {
            // What a short read left out is zero, not what an earlier chunk spilled there.
            uint8_t* area = out.data() + outLength;
            std::memcpy(area, in.data(), in.size());
            std::memset(area + in.size(), 0, static_cast<size_t>(dataLength) - in.size());
        }
        outLength += unpackedLength;
    }
    frameData = std::move(out);
    length = static_cast<uint32_t>(outLength);
    return true;
}

}  // namespace yafa

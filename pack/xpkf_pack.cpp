/*
 * Writes the container front to back into one growing vector: a fixed header, an optional
 * extension, the frame cut into chunks, then an end marker. Data chunks and the full end marker go
 * through the same chunk writer, so header width and padding stay uniform. One header field
 * depends on the final size and is patched last.
 */
#include "pack/xpkf_pack.h"

#include <algorithm>

#include "format/xpkf_format.h"

namespace yafa {
namespace {

constexpr size_t kShortLimit = 0xFFFF;
constexpr size_t kLongLimit = 0xFFFFFFFF;

void PutBE16(std::vector<uint8_t>& out, size_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void PutBE32(std::vector<uint8_t>& out, size_t v) {
    PutBE16(out, v >> 16 & 0xFFFF);
    PutBE16(out, v & 0xFFFF);
}

void PutBE32At(std::vector<uint8_t>& out, size_t at, size_t v) {
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void PutChunk(std::vector<uint8_t>& out, uint8_t type, std::span<const uint8_t> data, size_t unpackedLength,
              bool longHeaders) {
    out.push_back(type);
    // With these three zeros the header takes 8 bytes with 16-bit lengths or 12 with 32-bit ones.
    out.insert(out.end(), 3, 0);
    if (longHeaders) {
        PutBE32(out, data.size());
        PutBE32(out, unpackedLength);
    } else {
        PutBE16(out, data.size());
        PutBE16(out, unpackedLength);
    }
    out.insert(out.end(), data.begin(), data.end());
    // Padding follows the data's own size, which the header gives unpadded: 5 bytes get 3 zeros,
    // and the outer % 4 gives 8 bytes none.
    out.insert(out.end(), (4 - data.size() % 4) % 4, 0);
}

}  // namespace

std::vector<uint8_t> PackXpkf(std::span<const uint8_t> frame, const XpkfPackOptions& options) {
    const size_t lengthLimit = options.longHeaders ? kLongLimit : kShortLimit;
    // At least 1, or the chunk loop would never advance; at most the limit, so a stored chunk's
    // lengths fit their fields.
    const size_t chunkSize = std::clamp<size_t>(options.chunkSize, 1, lengthLimit);

    std::vector<uint8_t> out = {'X', 'P', 'K', 'F'};
    PutBE32(out, 0);  // the container's length after these 8 bytes, filled in at the end
    out.insert(out.end(), options.packerId, options.packerId + 4);
    PutBE32(out, frame.size());
    out.insert(out.end(), 16, 0);
    uint8_t flags = options.longHeaders ? XPKF_FLAG_LONG_HEADERS : 0;
    if (options.extensionLength > 0) flags |= XPKF_FLAG_EXTENDED_HEADER;
    out.push_back(flags);
    out.insert(out.end(), 3, 0);
    if (options.extensionLength > 0) {
        // The length field has 16 bits, so the count written and the bytes that follow must share
        // this cap.
        const size_t n = std::min(options.extensionLength, kShortLimit);
        PutBE16(out, n);
        for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i));
    }

    for (size_t start = 0; start < frame.size(); start += chunkSize) {
        const size_t length = std::min(chunkSize, frame.size() - start);
        std::vector<uint8_t> packed;
        // With no packer, packed stays empty and the chunk is stored.
        if (options.packer != nullptr) packed = options.packer(frame, start, length);
        // A packer gives nothing back for a region it cannot describe.
        if (!packed.empty() && packed.size() < length && packed.size() <= lengthLimit) {
            PutChunk(out, XPKF_CHUNK_PACKED, packed, length, options.longHeaders);
        } else {
            PutChunk(out, XPKF_CHUNK_STORED, frame.subspan(start, length), length, options.longHeaders);
        }
    }
    if (options.endTypeOnly) {
        out.push_back(XPKF_CHUNK_END);
    } else {
        PutChunk(out, XPKF_CHUNK_END, {}, 0, options.longHeaders);
    }
    // An empty frame with short headers, no extension and a whole end chunk makes 44 bytes, so
    // this writes 36.
    PutBE32At(out, 4, out.size() - 8);
    return out;
}

}  // namespace yafa

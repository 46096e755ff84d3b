/*
 * Splits one packed frame into the pieces a decoder takes, so that decoding can be timed without
 * the parsing. An XPKF frame becomes a list of chunks, each with its place in one output block,
 * which is sized once the chunk lengths are summed; an S404 frame becomes one input stream, an end
 * offset and an output block. Reading comes first, because the decode functions write into the
 * block it allocated and reuse it on every run.
 */
#include "bench/packed_frames.h"

#include <cstring>

#include "unpack/fast.h"
#include "unpack/nuke.h"
#include "unpack/rake.h"
#include "unpack/s404.h"
#include "unpack/xpkf.h"

namespace yafa::bench {

std::optional<XpkfFrame> ReadXpkfFrame(const Bytes& frame) {
    if (frame.size() < 36 || std::memcmp(frame.data(), "XPKF", 4) != 0) return std::nullopt;
    XpkfFrame f;
    f.packer.assign(reinterpret_cast<const char*>(frame.data() + 8), 4);
    if (DecoderFor(f.packer) == nullptr) return std::nullopt;
    const uint32_t flags = frame[32];
    size_t pos = 36;
    // The extension is a 2-byte length and then that many bytes: with length 6, pos goes from 36
    // to 44.
    if (flags & XPKF_FLAG_EXTENDED_HEADER) pos += 2 + ReadBigEndian(frame, pos, 2);
    const bool longHeaders = flags & XPKF_FLAG_LONG_HEADERS;
    const size_t header = longHeaders ? 12 : 8;
    size_t start = 0;
    for (;;) {
        // The end marker may stand in fewer bytes than a whole header; any other chunk cut short
        // there is refused.
        if (pos + header > frame.size() && !(pos < frame.size() && frame[pos] == XPKF_CHUNK_END)) return std::nullopt;
        const uint32_t type = frame[pos];
        if (type == XPKF_CHUNK_END) break;
        if (type != XPKF_CHUNK_STORED && type != XPKF_CHUNK_PACKED) return std::nullopt;
        const uint32_t packed = ReadBigEndian(frame, pos + 4, longHeaders ? 4 : 2);
        const uint32_t unpacked = ReadBigEndian(frame, pos + (longHeaders ? 8 : 6), longHeaders ? 4 : 2);
        pos += header;
        // 5 packed bytes take 8 in the frame; packedLength keeps the 5.
        const size_t rounded = (size_t(packed) + 3) & ~size_t{3};
        if (pos + rounded > frame.size()) return std::nullopt;
        f.chunks.push_back({type == XPKF_CHUNK_PACKED, Bytes(frame.begin() + ptrdiff_t(pos), frame.begin() + ptrdiff_t(pos + rounded)),
                            packed, start, unpacked});
        pos += rounded;
        start += unpacked;
    }
    f.out.assign(start + XPKF_OUTPUT_MARGIN, 0);
    return f;
}

std::optional<S404Frame> ReadS404Frame(const Bytes& frame) {
    if (frame.size() < 16 || std::memcmp(frame.data(), "S404", 4) != 0) return std::nullopt;
    S404Frame f;
    f.input.assign(frame.begin() + 16, frame.end());
    f.input.resize(f.input.size() + 16, 0);
    f.endOffset = ReadBigEndian(frame, 12, 4);
    const uint32_t unpacked = ReadBigEndian(frame, 8, 4);
    if (unpacked >= 0x80000000u) return std::nullopt;
    f.out.assign(unpacked, 0);
    return f;
}

ChunkDecoder DecoderFor(const std::string& packer) {
    if (packer == "FAST") return &UnpackFastChunk;
    if (packer == "NUKE") return &UnpackNukeChunk;
    if (packer == "RAKE") return &UnpackRakeChunk;
    return nullptr;
}

bool DecodeXpkfFrame(XpkfFrame& frame, ChunkDecoder decoder) {
    bool ok = true;
    for (const XpkfFrame::Chunk& c : frame.chunks) {
        if (c.packed) {
            ok &= decoder(c.data, c.packedLength, frame.out, c.start, c.length);
        } else {
            // Padding of up to 3 bytes is copied too; it lands where the next chunk writes
            // afterwards, or in the margin, and the bound stops it at the block's end.
            std::memcpy(frame.out.data() + c.start, c.data.data(), std::min(c.data.size(), frame.out.size() - c.start));
        }
    }
    return ok;
}

bool DecodeS404Frame(S404Frame& frame) { return DecodeS404(frame.input, frame.endOffset, frame.out); }

Bytes Unpacked(const XpkfFrame& frame) {
    return Bytes(frame.out.begin(), frame.out.end() - ptrdiff_t(XPKF_OUTPUT_MARGIN));
}

}  // namespace yafa::bench

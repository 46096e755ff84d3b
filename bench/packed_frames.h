// Packed frames as the benchmarks decode them: an XPKF container's chunks
// laid out for its chunk decoder, or an S404 stream, read from the bytes of
// a frame as it lies in a BODY. The same for the benchmark's own corpora and
// for the frames of any YAFA file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "unpack/chunk_decoder.h"
#include "writer/yafa_writer.h"

namespace yafa::bench {

using writer::Bytes;

// The n-byte big-endian number at pos; bytes past the end read as 0.
inline uint32_t ReadBigEndian(const Bytes& b, size_t pos, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | (pos + size_t(i) < b.size() ? b[pos + size_t(i)] : 0);
    return v;
}

struct XpkfFrame {
    struct Chunk {
        bool packed;      // false: stored, copied as the container reader copies it
        Bytes data;       // rounded up to 4 bytes, as the container stores it
        uint32_t packedLength;
        size_t start, length;
    };
    std::string packer;  // FAST, NUKE or RAKE
    std::vector<Chunk> chunks;
    Bytes out;           // the output block, with the container's margin
};

struct S404Frame {
    Bytes input;         // from the header's end on, with the 16 bytes that follow the frame in a file
    uint32_t endOffset;
    Bytes out;
};

// One frame's bytes as they lie in the BODY, and for S404 its size there.
std::optional<XpkfFrame> ReadXpkfFrame(const Bytes& frame);
std::optional<S404Frame> ReadS404Frame(const Bytes& frame);

ChunkDecoder DecoderFor(const std::string& packer);
// Decodes every chunk into the frame's output block; false when a decoder refuses.
bool DecodeXpkfFrame(XpkfFrame& frame, ChunkDecoder decoder);
bool DecodeS404Frame(S404Frame& frame);
// The unpacked bytes, after a decode.
Bytes Unpacked(const XpkfFrame& frame);

}  // namespace yafa::bench

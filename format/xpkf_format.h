// The XPKF container's layout: its header, chunk headers and the output
// block's margin, for the reader in the plug-in, the packer and the tool.
// Header-only, standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace yafa {

inline constexpr size_t XPKF_OUTPUT_MARGIN = 16384;
inline constexpr uint8_t XPKF_FLAG_LONG_HEADERS = 1;
inline constexpr uint8_t XPKF_FLAG_EXTENDED_HEADER = 4;
inline constexpr uint8_t XPKF_CHUNK_STORED = 0;
inline constexpr uint8_t XPKF_CHUNK_PACKED = 1;
inline constexpr uint8_t XPKF_CHUNK_END = 15;

// Header offsets, from the first byte of the "XPKF" tag.
inline constexpr size_t XPKF_OFFSET_LENGTH = 4;  // the container's length, not read
inline constexpr size_t XPKF_OFFSET_PACKER = 8;
inline constexpr size_t XPKF_OFFSET_UNPACKED = 12;  // the unpacked length, not read
inline constexpr size_t XPKF_OFFSET_FLAGS = 32;
// Where the chunks begin, or the extension's 16-bit length with
// XPKF_FLAG_EXTENDED_HEADER (the extension follows it).
inline constexpr size_t XPKF_HEADER_SIZE = 36;
inline constexpr size_t XPKF_EXTENSION_LENGTH_SIZE = 2;

// A chunk header: type, three skipped bytes, packed and unpacked length of
// 16 bits, or 32 with long headers.
inline constexpr size_t XPKF_CHUNK_HEADER_SHORT = 8;
inline constexpr size_t XPKF_CHUNK_HEADER_LONG = 12;
inline constexpr size_t XpkfChunkHeaderSize(bool longHeaders) {
    return longHeaders ? XPKF_CHUNK_HEADER_LONG : XPKF_CHUNK_HEADER_SHORT;
}
// A chunk's data follow its header, padded to whole 4-byte words.
inline constexpr uint64_t XpkfChunkDataLength(uint64_t packedLength) { return (packedLength + 3) & ~uint64_t{3}; }

struct XpkfChunkHeader {
    uint8_t type = 0;
    uint64_t packedLength = 0;
    uint64_t unpackedLength = 0;
};
// Reads a chunk header from bytes, which hold XpkfChunkHeaderSize bytes.
inline XpkfChunkHeader ParseXpkfChunkHeader(std::span<const uint8_t> bytes, bool longHeaders) {
    const auto be = [&](size_t at, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | bytes[at + i];
        return v;
    };
    const size_t width = longHeaders ? 4 : 2;
    return {bytes[0], be(4, width), be(4 + width, width)};
}

// The packers a container may name, as their four-byte ids.
inline constexpr const char* kXpkfPackers[] = {"FAST", "NUKE", "RAKE"};

}  // namespace yafa

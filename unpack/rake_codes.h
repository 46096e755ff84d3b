// The fixed prefix code of RAKE match lengths, shared by the decoder and the
// packer. The decoder resolves a code from the top bits of its window with a
// two-level table built here at compile time: the first level looks at 10
// bits, and the few codes longer than that continue in a small table of their
// own 10-bit prefix.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yafa::rake {

inline constexpr unsigned kMinLength = 3;
inline constexpr unsigned kMaxLength = 257;
inline constexpr unsigned kLengthCount = kMaxLength - kMinLength + 1;
inline constexpr unsigned kMaxCodeBits = 19;

// kLengthCodes[i] is the code of length kMinLength + i, first bit first.
inline constexpr const char* kLengthCodes[kLengthCount] = {
    "0", "111", "100", "1011", "10100", "11001", "110101", "110000", "101010", "1101001", "1100011",
    "1010110", "1101110", "11011011", "10101111", "11011001", "11000101", "110110100", "101011100",
    "110111101", "110110000", "110001001", "110100010", "1101000010", "1101000000", "1101000001",
    "1101100011", "1100010000", "1101000110", "1101111111", "1101111000", "11011000100", "10101110110",
    "11011111000", "11011010111", "11011000101", "11011111010", "11010000110", "110001000100", "110110101101",
    "110111100101", "110111100111", "110111111001", "110100011110", "110111111010", "110110101010",
    "110111110010", "110001000110", "101011101110", "110001000111", "110110101000", "101011101000",
    "110111111011", "1010111010011", "1101101010011", "1010111011110", "1010111010100", "1100010001011",
    "1101000111110", "1101000011111", "1010111011111", "1101111001100", "1101111110000", "1101111101101",
    "1101000111010", "1100010001010", "1101111101110", "1101111101111", "1101000011110", "1101111100111",
    "1101111001000", "1010111010101", "10101110101100", "11011110011011", "11011010100100", "11011010110010",
    "11010000111010", "11011010110011", "11010000111011", "10101110101101", "110111110011010",
    "110111110110011", "110110101001010", "110110101100001", "110100011111101", "101011101011111",
    "110110101100010", "110111100100101", "110111100100110", "110111100100111", "110111110110001",
    "110111111000100", "110100001110011", "101011101011101", "110111100110100", "110100011111110",
    "110111110110010", "101011101011100", "110100011101101", "110111100100100", "1101111100110011",
    "1101101011000001", "1101111100110001", "1101101011000111", "1101111100110010", "1101111100110111",
    "1101101011000110", "1010111010010101", "1101111110001111", "1101111101100001", "1010111010111100",
    "1101111001101011", "1101000111011110", "1101111101100000", "1101000011100011", "1101000111111110",
    "1101000111111001", "1101000111011101", "1101000111011001", "1101111100110110", "1010111010010001",
    "1101000111111000", "1010111010010111", "1101000111011100", "1101000111011111", "1101111100110000",
    "11010000111001000", "11011111100010101", "11010000111001001", "10101110100101001", "10101110101111010",
    "11010000111001010", "11010000111001011", "11011111100011000", "10101110101111011", "11011010100101110",
    "11011111100011001", "10101110100101000", "11011111100010111", "11010001110110000", "11011111100010110",
    "11011110011010100", "11011111100011011", "11011111100011100", "11011111100011101", "10101110100100111",
    "11011111100010100", "10101110100101100", "11011010101101111", "11011010101110100", "11011111100011010",
    "11010000111000000", "11010000111000001", "11011010101100100", "11010000111000010", "11011010101111000",
    "11011010101111001", "11010000111000011", "11010000111000100", "11011010101111011", "11011010101111100",
    "11011010101111101", "11011010101111110", "11010001111111110", "11011010101111111", "11010000111000101",
    "11011010110000001", "10101110100100110", "110111100110101011", "110100011101100010",
    "110100011111111110", "110100011111111111", "110110101001011001", "110110101001011011",
    "110110101001011110", "110110101011000000", "110110101011000001", "110110101011000011",
    "110110101011000100", "110110101011000111", "110110101011001010", "110110101011001011",
    "110110101011001100", "110110101011001110", "110110101011010001", "110111100110101010",
    "110110101011010011", "110110101011010100", "110110101011010110", "110110101011010111",
    "110110101011011001", "101011101001000000", "110110101011011010", "101011101001000001",
    "101011101001000010", "110110101011011100", "110110101011011101", "101011101001000011",
    "101011101001001000", "110110101011100000", "110110101011100001", "101011101001011011",
    "110110101011100011", "110110101011100100", "110110101011100110", "110110101011100111",
    "110110101011101010", "110110101011101011", "110110101011101101", "110110101011101110",
    "110110101011101111", "110110101011110100", "110110101011110101", "101011101001001001",
    "101011101001001010", "101011101001001011", "110110101100000001", "101011101001011010",
    "1101000111011000110", "1101000111011000111", "1101101010010110000", "1101101010010110001",
    "1101101010010110100", "1101101010010110101", "1101101010010111110", "1101101010010111111",
    "1101101010110000100", "1101101010110000101", "1101101010110001010", "1101101010110001011",
    "1101101010110001100", "1101101010110001101", "1101101010110011010", "1101101010110011011",
    "1101101010110011110", "1101101010110011111", "1101101010110100000", "1101101010110100001",
    "1101101010110100100", "1101101010110100101", "1101101010110101010", "1101101010110101011",
    "1101101010110110000", "1101101010110110001", "1101101010110110110", "1101101010110110111",
    "1101101010111000100", "1101101010111000101", "1101101010111001010", "1101101010111001011",
    "1101101010111011000", "1101101010111011001", "1101101011000000000", "1101101011000000001",
    "110100011100",
};

struct LengthCode {
    uint32_t bits;  // right-aligned, first bit highest
    unsigned size;
};

constexpr LengthCode CodeOf(unsigned length) {
    LengthCode code{0, 0};
    for (const char* c = kLengthCodes[length - kMinLength]; *c != '\0'; ++c) {
        code.bits = code.bits << 1 | static_cast<uint32_t>(*c - '0');
        ++code.size;
    }
    return code;
}

inline constexpr unsigned kRootBits = 10;
inline constexpr unsigned kRootSize = 1u << kRootBits;

// Leaf entries: length | code size << 16. Node entries: kNodeFlag | the
// number of further bits << 16 | the index of the node's first entry.
inline constexpr uint32_t kNodeFlag = 0x80000000u;

// For every root slot, the number of bits its longest code needs beyond the
// root (0 when no code is longer than the root).
struct RootExtra {
    unsigned bits[kRootSize];
};

constexpr RootExtra ComputeRootExtra() {
    RootExtra extra{};
    for (unsigned length = kMinLength; length <= kMaxLength; ++length) {
        const LengthCode code = CodeOf(length);
        if (code.size <= kRootBits) continue;
        const unsigned slot = code.bits >> (code.size - kRootBits);
        const unsigned more = code.size - kRootBits;
        if (more > extra.bits[slot]) extra.bits[slot] = more;
    }
    return extra;
}

constexpr size_t ComputeTableSize() {
    const RootExtra extra = ComputeRootExtra();
    size_t size = kRootSize;
    for (unsigned slot = 0; slot < kRootSize; ++slot)
        if (extra.bits[slot] != 0) size += size_t{1} << extra.bits[slot];
    return size;
}

inline constexpr size_t kTableSize = ComputeTableSize();

struct LengthTable {
    uint32_t entries[kTableSize];
};

constexpr LengthTable BuildLengthTable() {
    const RootExtra extra = ComputeRootExtra();
    LengthTable table{};
    uint32_t next = kRootSize;
    for (unsigned slot = 0; slot < kRootSize; ++slot) {
        if (extra.bits[slot] == 0) continue;
        table.entries[slot] = kNodeFlag | extra.bits[slot] << 16 | next;
        next += 1u << extra.bits[slot];
    }
    for (unsigned length = kMinLength; length <= kMaxLength; ++length) {
        const LengthCode code = CodeOf(length);
        const uint32_t leaf = length | code.size << 16;
        uint32_t first = 0;
        uint32_t count = 0;
        if (code.size <= kRootBits) {
            first = code.bits << (kRootBits - code.size);
            count = 1u << (kRootBits - code.size);
        } else {
            const unsigned more = code.size - kRootBits;
            const uint32_t node = table.entries[code.bits >> more];
            const unsigned nodeBits = node >> 16 & 0xFF;
            const uint32_t rest = code.bits & ((1u << more) - 1);
            first = (node & 0xFFFF) + (rest << (nodeBits - more));
            count = 1u << (nodeBits - more);
        }
        for (uint32_t i = 0; i < count; ++i) table.entries[first + i] = leaf;
    }
    return table;
}

inline constexpr LengthTable kLengthTable = BuildLengthTable();

struct DecodedLength {
    unsigned length;
    unsigned size;  // bits of the code
};

// window holds the code's bits from its top bit down; any bits may follow.
constexpr DecodedLength DecodeLength(uint32_t window) {
    uint32_t entry = kLengthTable.entries[window >> (32 - kRootBits)];
    if (entry & kNodeFlag) {
        const unsigned more = entry >> 16 & 0xFF;
        entry = kLengthTable.entries[(entry & 0xFFFF) + ((window << kRootBits) >> (32 - more))];
    }
    return {entry & 0xFFFF, entry >> 16};
}

// A match after its first bit: its length, the bits of its length and offset
// codes together, and the part of the offset above the byte area's byte.
struct DecodedMatch {
    unsigned length;
    unsigned size;
    unsigned high;
};

// window holds the length code's bits from its top bit down, then the offset
// code's; any bits may follow. The two codes take at most 27 bits.
constexpr DecodedMatch DecodeMatch(uint32_t window) {
    const DecodedLength length = DecodeLength(window);
    const uint32_t rest = window << length.size;
    if ((rest & 0x80000000u) == 0) return {length.length, length.size + 1, 0};
    if ((rest & 0x40000000u) == 0) return {length.length, length.size + 5, 256 + (rest >> 27 & 0x7) * 256};
    return {length.length, length.size + 8, 2304 + (rest >> 24 & 0x3F) * 256};
}

// The common matches at once: indexed by the kMatchBits bits after a match's
// first bit, an entry gives what DecodeMatch gives when both codes lie within
// those bits, as MatchEntry packs it, and 0 when they do not.
inline constexpr unsigned kMatchBits = 13;

// The token's bits, its first bit included, in the low 6 bits (where a
// 64-bit shift takes its count from), then the length and the high part.
constexpr uint32_t MatchEntry(const DecodedMatch& match) {
    return (match.size + 1) | match.length << 6 | match.high << 15;
}
constexpr unsigned EntryBits(uint32_t entry) { return entry & 0x3F; }
constexpr unsigned EntryLength(uint32_t entry) { return entry >> 6 & 0x1FF; }
constexpr unsigned EntryHigh(uint32_t entry) { return entry >> 15; }

struct MatchTable {
    uint32_t entries[1u << kMatchBits];
};

constexpr MatchTable BuildMatchTable() {
    MatchTable table{};
    for (uint32_t bits = 0; bits < (1u << kMatchBits); ++bits) {
        const DecodedMatch match = DecodeMatch(bits << (32 - kMatchBits));
        if (match.size <= kMatchBits) table.entries[bits] = MatchEntry(match);
    }
    return table;
}

inline constexpr MatchTable kMatchTable = BuildMatchTable();

}  // namespace yafa::rake

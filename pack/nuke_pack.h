// Packer for NUKE chunks of the XPKF container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yafa {

// Packs output[regionStart, regionStart + regionLength) as one NUKE chunk
// whose matches may copy from anywhere in output below the region too (what
// earlier chunks left in the output block). The result's size is the packed
// length. The decoder writes one byte into the margin behind an empty region.
std::vector<uint8_t> PackNukeChunk(std::span<const uint8_t> output, size_t regionStart, size_t regionLength);

// Lays out a chunk token by token: the word stream as the decoder's four
// readers will take it (each reader claims its next word or long word at the
// moment the decoder would, when its first bit is written, and fills it bit
// by bit) and the literals behind it. Matches of 2 or 3 bytes reach offsets
// up to 847 and 27,279, longer ones 27,295; offset 0 is written as it is.
class NukeChunkWriter {
public:
    // One literal group (at least one byte), then a match must follow or
    // the chunk ends.
    void Literals(std::span<const uint8_t> bytes);
    void Match(size_t length, uint32_t offset);
    std::vector<uint8_t> Finish() &&;

private:
    struct Slot {
        size_t at = 0;
        unsigned left = 0;
    };

    void Bit(Slot& s, unsigned bit);
    void Bits(Slot& s, size_t value, unsigned n);
    void Nibble(unsigned value);

    std::vector<uint8_t> words_;
    std::vector<uint8_t> literals_;
    Slot flags_;
    Slot counts_;
    Slot offsets_;
    Slot nibbles_;
    bool afterLiterals_ = false;
};

}  // namespace yafa

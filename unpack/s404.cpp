#include "unpack/s404.h"

#include "plugin/cursor.h"
#include "unpack/copy_match.h"

namespace yafa {
namespace {

// Offsets of the far class start here; short and near ones lie below.
constexpr uint32_t kFarBase = 544;
constexpr uint32_t kNearBase = 32;

// The stream's bits, first bit first, from big-endian words taken from the
// trailer down towards the start of the block. The stream is the top count
// bits of the first word, then the following words; the first word's bits
// below the count are never cleared and join the second word (ORed in, at
// the same places), after which every word comes as it is. Up to 64 bits are
// buffered at a time; a read fails only when the words left in the block
// cannot give its bits.
class BitReader {
public:
    BitReader(const uint8_t* block, size_t wordsEnd, uint32_t first, unsigned count)
        : block_(block), next_(wordsEnd), carry_(first << count & 0xFFFF), count_(count) {
        buffer_ = count == 0 ? 0 : uint64_t{first} >> (16 - count) << (64 - count);
    }

    // k from 0 to 16.
    [[gnu::always_inline]] bool Read(unsigned k, uint32_t& v) {
        if (count_ < k) {
            Refill();
            if (count_ < k) return false;
        }
        v = k == 0 ? 0 : static_cast<uint32_t>(buffer_ >> (64 - k));
        buffer_ = k == 0 ? buffer_ : buffer_ << k;
        count_ -= k;
        return true;
    }

private:
    void Refill() {
        while (count_ <= 48 && next_ >= 2) {
            next_ -= 2;
            const uint32_t word = (uint32_t{block_[next_]} << 8 | block_[next_ + 1]) | carry_;
            carry_ = 0;
            buffer_ |= uint64_t{word} << (48 - count_);
            count_ += 16;
        }
    }

    const uint8_t* block_;
    size_t next_;  // the next word lies just below
    uint32_t carry_;
    uint64_t buffer_ = 0;
    unsigned count_;
};

// The helpers below are inlined into the decoding loop so that the bit
// reader's state stays in registers: the output's byte stores could
// otherwise alias it and force it back to memory after every byte.

// Far offsets take o bits: the high ones from the token, the rest from the
// stream. The sum wraps at 16 bits.
[[gnu::always_inline]] inline bool FarOffset(BitReader& bits, uint32_t high, unsigned highBits, unsigned o, uint32_t& v) {
    uint32_t low = 0;
    if (!bits.Read(o - highBits, low)) return false;
    v = (kFarBase + (high << (o - highBits) | low)) & 0xFFFF;
    return true;
}

// Near offsets take 9 bits, the high ones from the token.
[[gnu::always_inline]] inline bool NearOffset(BitReader& bits, uint32_t high, unsigned highBits, uint32_t& v) {
    uint32_t low = 0;
    if (!bits.Read(9 - highBits, low)) return false;
    v = kNearBase + (high << (9 - highBits) | low);
    return true;
}

// Short offsets take 5 bits, the high ones from the token.
[[gnu::always_inline]] inline bool ShortOffset(BitReader& bits, uint32_t high, unsigned highBits, uint32_t& v) {
    uint32_t low = 0;
    if (!bits.Read(5 - highBits, low)) return false;
    v = high << (5 - highBits) | low;
    return true;
}

// Reads the rest of a match token whose 9 bits are x: its length and offset.
// limit is the count still to write, which no length may pass.
[[gnu::always_inline]] inline bool ReadMatch(BitReader& bits, uint32_t x, unsigned o, size_t limit, size_t& length, uint32_t& v) {
    if (x >= 384) {
        length = 2 + (x >> 6 & 1);
        if (x & 32) return FarOffset(bits, x & 31, 5, o, v);
        return (x & 16) ? ShortOffset(bits, x & 15, 4, v) : NearOffset(bits, x & 15, 4, v);
    }
    if (x >= 320) {
        length = 4 + (x >> 4 & 3);
        if (x & 8) return FarOffset(bits, x & 7, 3, o, v);
        return (x & 4) ? ShortOffset(bits, x & 3, 2, v) : NearOffset(bits, x & 3, 2, v);
    }
    uint32_t w = 0;
    if (x >= 288) {
        length = 8 + (x >> 1 & 15);
        if (x & 1) return FarOffset(bits, 0, 0, o, v);
        if (!bits.Read(6, w)) return false;
    } else {
        uint32_t n = 0;
        if (!bits.Read(3, n)) return false;
        n |= (x & 31) << 3;
        length = 23 + n;
        if (n == 255) {
            // Checked as it grows, so the sum cannot wrap where size_t is 32-bit.
            uint32_t more = 255;
            while (more == 255) {
                if (!bits.Read(8, more)) return false;
                length += more;
                if (length > limit) return false;
            }
        }
        if (!bits.Read(7, w)) return false;
        if (w & 64) return FarOffset(bits, w & 63, 6, o, v);
    }
    if (w & 32) {
        v = w & 31;
        return true;
    }
    return NearOffset(bits, w & 31, 5, v);
}

}  // namespace

bool DecodeS404(std::span<const uint8_t> in, uint32_t endOffset, std::span<uint8_t> out) {
    if (out.empty()) return true;
    const Reader block(in);
    const size_t p = endOffset;
    if (p < 6 || !block.Has(p - 4, 6)) return false;
    const unsigned o = block.BE16At(p - 4);
    if (o < 6 || o > 16) return false;
    BitReader bits(in.data(), p - 4, block.BE16At(p - 2), block.U8At(p + 1) & 15u);

    Writer writer(out);
    size_t pos = out.size();  // also the count still to write
    while (pos > 0) {
        uint32_t x = 0;
        if (!bits.Read(9, x)) return false;
        if (x < 256) {
            writer.PutAt(--pos, static_cast<uint8_t>(x));
            continue;
        }
        if (x == 318 || x == 319) {
            uint32_t low = 0;
            if (!bits.Read(4, low)) return false;
            const size_t run = ((x & 1) << 4 | low) + 14;
            if (run > pos) return false;
            for (size_t i = 0; i < run; ++i) {
                uint32_t byte = 0;
                if (!bits.Read(8, byte)) return false;
                writer.PutAt(--pos, static_cast<uint8_t>(byte));
            }
            continue;
        }
        size_t length = 0;
        uint32_t v = 0;
        if (!ReadMatch(bits, x, o, pos, length, v)) return false;
        // Refuses a match longer than what is left or reaching past the end.
        if (length > pos || size_t{v} + 1 > out.size() - pos) return false;
        CopyMatchDown(writer.data() + pos - length, size_t{v} + 1, length);
        pos -= length;
    }
    return true;
}

bool UnpackS404(HostFile& file, uint32_t frameSize, Block& frameData, Block& input, uint32_t& length) {
    file.ReadBE32();
    const uint32_t unpacked = file.ReadBE32();
    const uint32_t endOffset = file.ReadBE32();
    if (!ReadBlock(file, frameSize, input)) return false;
    // No stream can unpack to more than 256 bytes for each of its own.
    if (unpacked >= 0x80000000u || uint64_t{unpacked} > uint64_t{input.size()} * 256 + 256) return false;
    // A stream that decodes writes every byte of its output.
    if (!frameData.ResizeForOverwrite(unpacked)) return false;
    if (!DecodeS404({input.data(), input.size()}, endOffset, frameData.span())) return false;
    length = unpacked;
    return true;
}

}  // namespace yafa

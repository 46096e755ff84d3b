// The unpackers in their plain form: every byte read, written and copied
// one at a time through the checked cursor. The fast decoders must give the
// same result and the same output block on any input.
#include "support/reference_unpack.h"

#include "plugin/cursor.h"
#include "unpack/nuke_format.h"
#include "unpack/rake_codes.h"

namespace yafa::test {

namespace fast_plain {
namespace {

constexpr size_t kFlagsPerControl = 16;
constexpr size_t kLongestMatch = 18;

size_t MatchOffset(uint16_t word) { return word >> 4; }
size_t MatchLength(uint16_t word) { return kLongestMatch - (word & 15u); }

// One control word's 16 flags, every literal, word and copy checked.
bool DecodeChecked(uint16_t control, Cursor& literals, Cursor& words, Writer& out, size_t& pos) {
    for (size_t i = 0; i < kFlagsPerControl; ++i, control = static_cast<uint16_t>(control << 1)) {
        if (control & 0x8000u) {
            uint16_t match = 0;
            if (!words.TakeBackBE16(match)) return false;
            const size_t length = MatchLength(match);
            if (!out.CopyUp(pos, MatchOffset(match), length)) return false;
            pos += length;
        } else {
            uint8_t byte = 0;
            if (!literals.Take8(byte) || !out.Put(pos, byte)) return false;
            ++pos;
        }
    }
    return true;
}

}  // namespace

// Literals run up from the chunk's start, control and match words down from
// its end; the chunk ends where the two meet, whatever the region's length.
bool ReferenceUnpackFastChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t) {
    if (packedLength < 2 || packedLength > data.size() || regionStart > out.size()) return false;
    const auto chunk = data.first(packedLength);
    Cursor literals(chunk);
    Cursor words(chunk, chunk.size());
    Writer writer(out);
    size_t pos = regionStart;
    do {
        uint16_t control = 0;
        if (!words.TakeBackBE16(control)) return false;
        if (!DecodeChecked(control, literals, words, writer, pos)) return false;
    } while (words.pos() > literals.pos());
    return true;
}
}  // namespace fast_plain

namespace nuke_plain {
namespace {

// The chunk's two streams: big-endian words and long words going up from 0,
// literal bytes coming down from the packed length. Neither may cross the
// other, so every take checks the gap between them.
class NukeInput {
public:
    explicit NukeInput(std::span<const uint8_t> chunk) : in_(chunk), literalPos_(chunk.size()) {}

    bool Flag(uint32_t& bit) { return Bit(flags_, bit); }

    // A 2-bit code from the count reader, taken as two single bits.
    bool Code(uint32_t& code) {
        uint32_t high = 0;
        uint32_t low = 0;
        if (!Bit(counts_, high) || !Bit(counts_, low)) return false;
        code = high << 1 | low;
        return true;
    }

    // n bits (at most 16) from the offset reader: what it still holds first,
    // then the top bits of the next word.
    bool Offset(unsigned n, uint32_t& value) {
        Bits& r = offsets_;
        if (r.count >= n) {
            r.count -= n;
            value = (r.value >> r.count) & ((1u << n) - 1);
            return true;
        }
        const unsigned missing = n - r.count;
        const uint32_t held = r.value & ((1u << r.count) - 1);
        if (!Word(r.value)) return false;
        r.count = 16 - missing;
        value = held << missing | r.value >> r.count;
        return true;
    }

    // Nibbles come from the least significant end of their long word.
    bool Nibble(uint32_t& nibble) {
        if (nibbles_.count == 0) {
            if (literalPos_ - wordPos_ < 4) return false;
            nibbles_.value = in_.BE32At(wordPos_);
            wordPos_ += 4;
            nibbles_.count = 8;
        }
        --nibbles_.count;
        nibble = nibbles_.value & 15;
        nibbles_.value >>= 4;
        return true;
    }

    // Copies n literals to out[pos, pos + n), the caller having checked the output.
    bool CopyLiterals(Writer& out, size_t pos, size_t n) {
        if (literalPos_ - wordPos_ < n) return false;
        for (size_t i = 0; i < n; ++i) out.PutAt(pos + i, in_.U8At(literalPos_ - 1 - i));
        literalPos_ -= n;
        return true;
    }

private:
    struct Bits {
        uint32_t value = 0;
        unsigned count = 0;
    };

    bool Word(uint32_t& word) {
        if (literalPos_ - wordPos_ < 2) return false;
        word = in_.BE16At(wordPos_);
        wordPos_ += 2;
        return true;
    }

    bool Bit(Bits& r, uint32_t& bit) {
        if (r.count == 0) {
            if (!Word(r.value)) return false;
            r.count = 16;
        }
        --r.count;
        bit = (r.value >> r.count) & 1;
        return true;
    }

    Reader in_;
    size_t wordPos_ = 0;
    size_t literalPos_;
    Bits flags_;
    Bits counts_;
    Bits offsets_;
    Bits nibbles_;
};

// Run codes 00 add 3 and go on; 01, 10 and 11 add 4, 3 and 2 and end the run.
bool RunLength(NukeInput& in, size_t& length) {
    static constexpr uint8_t kLast[4] = {0, 4, 3, 2};
    length = 0;
    for (;;) {
        uint32_t code = 0;
        if (!in.Code(code)) return false;
        if (code != 0) {
            length += kLast[code];
            return true;
        }
        length += 3;
    }
}

// What a match with a long-match nibble adds to its first three bytes.
bool ExtraLength(NukeInput& in, size_t& extra) {
    static constexpr uint8_t kAdds[4] = {3, 3, 2, 1};
    uint32_t code = 0;
    if (!in.Code(code)) return false;
    extra = kAdds[code];
    if (code != 0) return true;
    for (;;) {
        uint32_t nibble = 0;
        if (!in.Nibble(nibble)) return false;
        if (nibble != 0) {
            extra += 16 - nibble;
            return true;
        }
        extra += 15;
    }
}

}  // namespace

bool ReferenceUnpackNukeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t regionLength) {
    if (packedLength > data.size() || regionStart > out.size() || regionLength > out.size() - regionStart)
        return false;
    NukeInput in(data.first(packedLength));
    Writer w(out);
    const size_t end = regionStart + regionLength;
    size_t pos = regionStart;
    for (;;) {
        uint32_t bit = 0;
        if (!in.Flag(bit)) return false;
        if (bit == 0) {
            if (!in.Flag(bit)) return false;
            size_t run = 1;
            if (bit == 0 && !RunLength(in, run)) return false;
            if (!w.Has(pos, run) || !in.CopyLiterals(w, pos, run)) return false;
            pos += run;
            // Only literals can end the chunk.
            if (pos >= end) return true;
        }
        uint32_t nibble = 0;
        uint32_t offset = 0;
        if (!in.Nibble(nibble)) return false;
        const NukeMatchClass& c = NUKE_MATCH_CLASSES[nibble];
        if (!in.Offset(c.offsetBits, offset)) return false;
        size_t length = c.length;
        if (nibble >= NUKE_LONG_MATCH_NIBBLE) {
            size_t extra = 0;
            if (!ExtraLength(in, extra)) return false;
            length += extra;
        }
        if (!w.CopyUp(pos, c.offsetBase + offset, length)) return false;
        pos += length;
    }
}
}  // namespace nuke_plain

namespace rake_plain {
namespace {

// The bit stream, MSB first, in a 64-bit buffer whose top 32 bits are the
// window a token is decided from. Words that the data do not hold read as
// zero bits; `count` tells how many buffered bits are real, so a token whose
// own bits run past the data is caught while the window may look beyond.
class BitStream {
public:
    BitStream(const Reader& in, size_t start, unsigned skip) : in_(in), next_(start) {
        if (in_.Has(next_, 4)) {
            buffer_ = (uint64_t{in_.BE32At(next_)} >> skip << skip) << 32;
            count_ = 32 - skip;
            next_ += 4;
        }
        Refill();
    }

    uint32_t Window() const { return static_cast<uint32_t>(buffer_ >> 32); }
    bool Has(unsigned bits) const { return bits <= count_; }
    void Drop(unsigned bits) {
        buffer_ <<= bits;
        count_ -= bits;
        Refill();
    }

private:
    // Keeps more than 32 real bits buffered while the data have words left.
    void Refill() {
        while (count_ <= 32 && in_.Has(next_, 4)) {
            buffer_ |= uint64_t{in_.BE32At(next_)} << (32 - count_);
            count_ += 32;
            next_ += 4;
        }
    }

    const Reader& in_;
    size_t next_;
    uint64_t buffer_ = 0;
    unsigned count_ = 0;
};

}  // namespace

// The input block bounds the stream, so the packed length adds nothing. A
// chunk whose tokens end above the region's start is accepted: the bytes below
// its output keep what the block held.
bool ReferenceUnpackRakeChunk(std::span<const uint8_t> data, uint32_t, std::span<uint8_t> out, size_t regionStart,
                     size_t regionLength) {
    if (regionStart > out.size() || regionLength > out.size() - regionStart) return false;
    const size_t regionEnd = regionStart + regionLength;

    const Reader in(data);
    uint16_t skip = 0;
    uint16_t byteEnd = 0;
    if (!in.BE16(0, skip) || !in.BE16(2, byteEnd)) return false;
    if (skip > 32 || byteEnd <= 4 || byteEnd > data.size()) return false;

    Cursor bytes(data, byteEnd);
    BitStream bits(in, (size_t{byteEnd} + 1) & ~size_t{1}, skip);
    Writer writer(out);
    size_t pos = regionEnd;

    // Every token takes one byte below the byte position, which stays above 4.
    while (bytes.pos() > 4) {
        const uint32_t window = bits.Window();
        if ((window & 0x80000000u) == 0) {
            if (!bits.Has(1) || pos == regionStart) return false;
            writer.PutAt(--pos, bytes.TakeBack8Unchecked());
            bits.Drop(1);
            continue;
        }

        const rake::DecodedLength length = rake::DecodeLength(window << 1);
        const uint32_t rest = window << (1 + length.size);
        unsigned used = 1 + length.size;
        size_t offset = 0;
        if ((rest & 0x80000000u) == 0) {
            used += 1;
        } else if ((rest & 0x40000000u) == 0) {
            offset = 256 + (rest >> 27 & 0x7) * 256;
            used += 5;
        } else {
            offset = 2304 + (rest >> 24 & 0x3F) * 256;
            used += 8;
        }
        if (!bits.Has(used)) return false;
        offset += bytes.TakeBack8Unchecked();

        // The copy stays inside the region: below, the write position bounds
        // its length; above, its source must be bytes this chunk has written.
        if (length.length > pos - regionStart || offset >= regionEnd - pos) return false;
        if (!writer.CopyDown(pos, offset + 1, length.length)) return false;
        pos -= length.length;
        bits.Drop(used);
    }
    return true;
}
}  // namespace rake_plain

namespace s404_plain {
namespace {

// Offsets of the far class start here; short and near ones lie below.
constexpr uint32_t kFarBase = 544;
constexpr uint32_t kNearBase = 32;

// The 16-bit register fed by big-endian words taken from the trailer down
// towards the start of the block.
class BitReader {
public:
    BitReader(Cursor words, uint32_t first, unsigned count) : words_(words), reg_(first), count_(count) {}

    // k from 0 to 16. False when the bits would come from below the block.
    bool Read(unsigned k, uint32_t& v) {
        if (count_ >= k) {
            v = reg_ >> (16 - k);
            reg_ = (reg_ << k) & 0xFFFF;
            count_ -= k;
            return true;
        }
        uint16_t word = 0;
        if (!words_.TakeBackBE16(word)) return false;
        // Bits below the count are not cleared: until the first refill they
        // still hold the first word's low bits, and they join the new word.
        uint32_t t = (reg_ << count_) | word;
        t <<= k - count_;
        v = t >> 16;
        reg_ = t & 0xFFFF;
        count_ = 16 - (k - count_);
        return true;
    }

private:
    Cursor words_;
    uint32_t reg_;
    unsigned count_;
};

// Far offsets take o bits: the high ones from the token, the rest from the
// stream. The sum wraps at 16 bits.
bool FarOffset(BitReader& bits, uint32_t high, unsigned highBits, unsigned o, uint32_t& v) {
    uint32_t low = 0;
    if (!bits.Read(o - highBits, low)) return false;
    v = (kFarBase + (high << (o - highBits) | low)) & 0xFFFF;
    return true;
}

// Near offsets take 9 bits, the high ones from the token.
bool NearOffset(BitReader& bits, uint32_t high, unsigned highBits, uint32_t& v) {
    uint32_t low = 0;
    if (!bits.Read(9 - highBits, low)) return false;
    v = kNearBase + (high << (9 - highBits) | low);
    return true;
}

// Short offsets take 5 bits, the high ones from the token.
bool ShortOffset(BitReader& bits, uint32_t high, unsigned highBits, uint32_t& v) {
    uint32_t low = 0;
    if (!bits.Read(5 - highBits, low)) return false;
    v = high << (5 - highBits) | low;
    return true;
}

// Reads the rest of a match token whose 9 bits are x: its length and offset.
// limit is the count still to write, which no length may pass.
bool ReadMatch(BitReader& bits, uint32_t x, unsigned o, size_t limit, size_t& length, uint32_t& v) {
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

bool ReferenceDecodeS404(std::span<const uint8_t> in, uint32_t endOffset, std::span<uint8_t> out) {
    if (out.empty()) return true;
    const Reader block(in);
    const size_t p = endOffset;
    if (p < 6 || !block.Has(p - 4, 6)) return false;
    const unsigned o = block.BE16At(p - 4);
    if (o < 6 || o > 16) return false;
    BitReader bits(Cursor(in, p - 4), block.BE16At(p - 2), block.U8At(p + 1) & 15u);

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
        if (!writer.CopyDown(pos, size_t{v} + 1, length)) return false;
        pos -= length;
    }
    return true;
}

}  // namespace s404_plain

bool ReferenceUnpackFastChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                              size_t regionStart, size_t regionLength) {
    return fast_plain::ReferenceUnpackFastChunk(data, packedLength, out, regionStart, regionLength);
}
bool ReferenceUnpackNukeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                              size_t regionStart, size_t regionLength) {
    return nuke_plain::ReferenceUnpackNukeChunk(data, packedLength, out, regionStart, regionLength);
}
bool ReferenceUnpackRakeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                              size_t regionStart, size_t regionLength) {
    return rake_plain::ReferenceUnpackRakeChunk(data, packedLength, out, regionStart, regionLength);
}
bool ReferenceDecodeS404(std::span<const uint8_t> in, uint32_t endOffset, std::span<uint8_t> out) {
    return s404_plain::ReferenceDecodeS404(in, endOffset, out);
}

}  // namespace yafa::test

#include "unpack/s404.h"

#include <array>
#include <bit>
#include <cstring>

#include "container/format_observer.h"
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
// the same places), after which every word comes as it is.
//
// Up to 64 bits are buffered, the unread ones at the top. The bits below the
// count are zero or already those of the words that follow, at their places,
// so ORing a word in again changes nothing: the fast refill takes four words
// at once and keeps the whole ones, and either refill may follow the other.
class BitReader {
public:
    BitReader(const uint8_t* block, size_t wordsEnd, uint32_t first, unsigned count)
        : block_(block), next_(wordsEnd), buffer_(uint64_t{first} << 48), count_(count) {}

    // Bytes of whole words left below the ones taken, and bits left to read.
    size_t wordBytes() const { return next_; }
    unsigned count() const { return count_; }

    // Needs wordBytes() >= 8; leaves 48 to 63 bits to read.
    [[gnu::always_inline]] void FastRefill() {
        uint64_t v = 0;
        std::memcpy(&v, block_ + next_ - 8, 8);
        if constexpr (std::endian::native == std::endian::little) {
            v = (v >> 8 & 0x00FF00FF00FF00FFull) | (v & 0x00FF00FF00FF00FFull) << 8;
        } else {
            v = v << 32 | v >> 32;
            v = (v & 0x0000FFFF0000FFFFull) << 16 | (v >> 16 & 0x0000FFFF0000FFFFull);
        }
        buffer_ |= v >> count_;
        const unsigned words = (63 - count_) >> 4;
        next_ -= 2 * words;
        count_ += 16 * words;
    }

    // The next k bits (1 to 32) without taking them; after a refill.
    [[gnu::always_inline]] uint32_t Peek(unsigned k) const { return static_cast<uint32_t>(buffer_ >> (64 - k)); }
    // The same for k from 0 to 32.
    [[gnu::always_inline]] uint32_t PeekOrZero(unsigned k) const {
        return static_cast<uint32_t>(buffer_ >> 1 >> (63 - k));
    }
    [[gnu::always_inline]] void Skip(unsigned k) {
        buffer_ <<= k;
        count_ -= k;
    }
    // The top 64 bits as they stand, for taking bytes eight at a time.
    [[gnu::always_inline]] uint64_t buffer() const { return buffer_; }

    // k from 0 to 16; false when the words left in the block cannot give them.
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
            const uint32_t word = uint32_t{block_[next_]} << 8 | block_[next_ + 1];
            buffer_ |= uint64_t{word} << (48 - count_);
            count_ += 16;
        }
    }

    const uint8_t* block_;
    size_t next_;  // the next word lies just below
    uint64_t buffer_;
    unsigned count_;
};

// What the first 10 bits of a match other than a long one tell: its length,
// then its prefix bits, then n = lowBits + (o & oMask) bits that complete
// the offset value base + (high shifted left by n | those bits); far offsets
// take the high bits' count from o. Literals, runs and long matches, told
// apart on the bits themselves, have length 0 here.
struct Token {
    uint16_t base = 0;
    uint8_t prefix = 9;
    uint8_t length = 0;
    uint8_t high = 0;
    int8_t lowBits = 0;
    uint8_t oMask = 0;
};

constexpr Token MatchToken(unsigned length, uint32_t base, uint32_t high, int lowBits, bool far, unsigned prefix = 9) {
    Token t;
    t.length = static_cast<uint8_t>(length);
    t.base = static_cast<uint16_t>(base);
    t.high = static_cast<uint8_t>(high);
    t.lowBits = static_cast<int8_t>(lowBits);
    t.oMask = far ? 0xFF : 0;
    t.prefix = static_cast<uint8_t>(prefix);
    return t;
}

// A match of length 2 to 7 whose 9 token bits x end in the flags F and S
// and the offset's high bits: all highBits of them (S included) for a far
// offset, one fewer for a near or short one.
constexpr Token ClassToken(unsigned length, uint32_t x, bool far, bool isShort, unsigned highBits) {
    const uint32_t high = x & ((1u << highBits) - 1);
    const uint32_t nearHigh = high & ((1u << (highBits - 1)) - 1);
    const int known = static_cast<int>(highBits);
    if (far) return MatchToken(length, kFarBase, high, -known, true);
    if (isShort) return MatchToken(length, 0, nearHigh, 5 - (known - 1), false);
    return MatchToken(length, kNearBase, nearHigh, 9 - (known - 1), false);
}

constexpr std::array<Token, 1024> MakeTokens() {
    std::array<Token, 1024> table{};
    for (uint32_t t = 0; t < 1024; ++t) {
        const uint32_t x = t >> 1;
        Token& e = table[t];
        if (x < 288 || x == 318 || x == 319) continue;
        if (x >= 384) {
            e = ClassToken(2 + (x >> 6 & 1), x, (x & 32) != 0, (x & 16) != 0, 5);
        } else if (x >= 320) {
            e = ClassToken(4 + (x >> 4 & 3), x, (x & 8) != 0, (x & 4) != 0, 3);
        } else {
            // With F = 0 the 6-bit w follows: its top bit, the token's tenth,
            // picks short or near, and the rest are the offset's low bits.
            const unsigned length = 8 + (x >> 1 & 15);
            if (x & 1) e = MatchToken(length, kFarBase, 0, 0, true);
            else if (t & 1) e = MatchToken(length, 0, 0, 5, false, 10);
            else e = MatchToken(length, kNearBase, 0, 9, false, 10);
        }
    }
    return table;
}

constexpr std::array<Token, 1024> kTokens = MakeTokens();

// For each offset width o from 6 to 16, the bits of a match other than a
// long one from its first 10: prefix + n, read from one table so that the
// next token's position waits on a single load.
constexpr std::array<std::array<uint8_t, 1024>, 11> MakeTokenBits() {
    std::array<std::array<uint8_t, 1024>, 11> bits{};
    for (unsigned o = 6; o <= 16; ++o)
        for (size_t i = 0; i < 1024; ++i) {
            const Token& t = kTokens[i];
            if (t.length != 0) bits[o - 6][i] = static_cast<uint8_t>(t.prefix + t.lowBits + static_cast<int>(o & t.oMask));
        }
    return bits;
}

constexpr auto kTokenBits = MakeTokenBits();

// Byte j of the 8 that repeat a pattern of distance d (1 to 7) going down:
// taken from this many bytes above the copy's end.
constexpr std::array<std::array<uint8_t, 8>, 8> MakePhases() {
    std::array<std::array<uint8_t, 8>, 8> phases{};
    for (unsigned d = 1; d < 8; ++d)
        for (unsigned j = 0; j < 8; ++j) phases[d][j] = static_cast<uint8_t>(d - 1 - (7 - j) % d);
    return phases;
}

constexpr auto kPhases = MakePhases();

inline void StoreLittle(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// The length bytes just below end, each from distance bytes above it, as a
// byte-by-byte copy downwards gives them, in wide steps that may also write
// up to 15 bytes below the copy. The caller has checked that those lie in
// the block; they are below the write position, so later tokens write them
// again before anything reads them.
inline void CopyDownWide(uint8_t* end, size_t distance, size_t length) {
    uint8_t* const stop = end - length;
    if (distance >= 16) {
        do {
            end -= 16;
            copy_detail::Move<16>(end, end + distance);
        } while (end > stop);
    } else if (distance >= 8) {
        do {
            end -= 8;
            copy_detail::Move<8>(end, end + distance);
        } while (end > stop);
    } else {
        // The bytes repeat with the distance; steps of a multiple of it keep
        // one 8-byte pattern, built from the bytes above the copy.
        uint64_t pattern = 0;
        for (unsigned j = 0; j < 8; ++j) pattern |= uint64_t{end[kPhases[distance][j]]} << (8 * j);
        const size_t step = 8 - 8 % distance;
        do {
            StoreLittle(end - 8, pattern);
            end -= step;
        } while (end > stop);
    }
}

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

// The 7 bits w that end a long match, and its offset.
[[gnu::always_inline]] inline bool LongOffset(BitReader& bits, unsigned o, uint32_t& v) {
    uint32_t w = 0;
    if (!bits.Read(7, w)) return false;
    if (w & 64) return FarOffset(bits, w & 63, 6, o, v);
    if (w & 32) {
        v = w & 31;
        return true;
    }
    return NearOffset(bits, w & 31, 5, v);
}

// The extension bytes of a long match whose 3 extra bits made 255: each is
// added until one is not 255. limit is the count still to write, which the
// length may not pass.
[[gnu::always_inline]] inline bool Extend(BitReader& bits, size_t limit, size_t& length) {
    // Checked as it grows, so the sum cannot wrap where size_t is 32-bit.
    uint32_t more = 255;
    while (more == 255) {
        if (!bits.Read(8, more)) return false;
        length += more;
        if (length > limit) return false;
    }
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
    if (x >= 288) {
        length = 8 + (x >> 1 & 15);
        if (x & 1) return FarOffset(bits, 0, 0, o, v);
        uint32_t w = 0;
        if (!bits.Read(6, w)) return false;
        if (w & 32) {
            v = w & 31;
            return true;
        }
        return NearOffset(bits, w & 31, 5, v);
    }
    uint32_t n = 0;
    if (!bits.Read(3, n)) return false;
    n |= (x & 31) << 3;
    length = 23 + n;
    if (n == 255 && !Extend(bits, limit, length)) return false;
    return LongOffset(bits, o, v);
}

// Below these, tokens go through the checked reads: a token of the fast loop
// takes at most 373 bits (a run of 45) after refills that each read the 8
// bytes below the words taken, and writes at most 53 bytes below the write
// position (the run's last 8-byte store) besides a match's own wide steps,
// which are checked on their own.
constexpr size_t kFastInput = 72;
constexpr size_t kFastOutput = 64;
constexpr size_t kWideMargin = 16;

// Tokens while both blocks have room for the widest one, each read after one
// refill that holds all of its bits but a run's bytes and a long match's
// extensions. Returns false on a stream that breaks a bound; pos is the
// count still to write, kept as the tokens write.
[[gnu::always_inline]] inline bool DecodeFast(BitReader& bits, unsigned o, std::span<uint8_t> out, size_t& pos) {
    uint8_t* const base = out.data();
    const size_t size = out.size();
    const uint8_t* const tokenBits = kTokenBits[o - 6].data();
    auto room = [&] { return (pos >= kFastOutput) & (bits.wordBytes() >= kFastInput); };
    if (!room()) return true;
    // After every refill the whole buffer holds stream bits, so the next
    // token's first 10 are known before the refill that follows a token: its
    // table loads need not wait for it.
    bits.FastRefill();
    uint32_t index = static_cast<uint32_t>(bits.buffer() >> 54);
    for (;;) {
        const uint64_t buffer = bits.buffer();
        // A literal's first bit is 0: tested on the bits themselves, the
        // branch needs no table load, which shortens its mispredictions.
        if (index < 512) {
            bits.Skip(9);
            base[--pos] = static_cast<uint8_t>(buffer >> 55);
            index = static_cast<uint32_t>(bits.buffer() >> 54);
            if (!room()) return true;
            // At least 32 bits left cover any token but a run's bytes, which
            // refill on their own; at most three literals go by between
            // refills, so the next token's first 10 bits are still whole
            // after any token that follows them.
            if (bits.count() < 32) bits.FastRefill();
            continue;
        }
        // Runs (x 318 and 319) and long matches (x below 288) aside, tested
        // on the bits too.
        if (index >= 576 && index >> 2 != 159) {
            const Token& t = kTokens[index];
            const unsigned total = tokenBits[index];
            const unsigned n = total - t.prefix;
            const auto low = static_cast<uint32_t>(buffer >> (64 - total)) & ((1u << n) - 1);
            const size_t distance = ((t.base + (uint32_t{t.high} << n | low)) & 0xFFFF) + 1;
            const size_t length = t.length;
            bits.Skip(total);
            // Refuses a match reaching past the end; no such length passes pos here.
            if (distance > size - pos) return false;
            // Most take one 16-byte step; of a source less than 16 above
            // only its upper 8 bytes count.
            if ((distance >= 16 && length <= 16) || (distance >= 8 && length <= 8)) {
                copy_detail::Move<16>(base + pos - 16, base + pos - 16 + distance);
            } else {
                CopyDownWide(base + pos, distance, length);
            }
            pos -= length;
            index = static_cast<uint32_t>(bits.buffer() >> 54);
            if (!room()) return true;
            bits.FastRefill();
            continue;
        }
        if (index >= 576) {
            // A run. Eight bytes stored at a time, the first one highest: six come
            // from the buffer after each refill, the rest are written again.
            size_t left = ((buffer >> 55 & 1) << 4 | (buffer >> 51 & 15)) + 14;
            bits.Skip(13);
            for (;;) {
                bits.FastRefill();
                StoreLittle(base + pos - 8, bits.buffer());
                if (left <= 6) {
                    pos -= left;
                    bits.Skip(8 * static_cast<unsigned>(left));
                    break;
                }
                pos -= 6;
                bits.Skip(48);
                left -= 6;
            }
            index = static_cast<uint32_t>(bits.buffer() >> 54);
            if (!room()) return true;
            bits.FastRefill();
            continue;
        }
        // A long match.
        const uint32_t n = static_cast<uint32_t>(buffer >> 52 & 255);
        bits.Skip(12);
        size_t length = 23 + n;
        uint32_t v = 0;
        if (n == 255) {
            if (!Extend(bits, pos, length) || !LongOffset(bits, o, v)) return false;
        } else {
            const uint32_t w = bits.Peek(7);
            bits.Skip(7);
            if (w & 64) {
                const unsigned k = o - 6;
                v = (kFarBase + ((w & 63) << k | bits.PeekOrZero(k))) & 0xFFFF;
                bits.Skip(k);
            } else if (w & 32) {
                v = w & 31;
            } else {
                v = kNearBase + ((w & 31) << 4 | bits.Peek(4));
                bits.Skip(4);
            }
        }
        // Refuses a match longer than what is left or reaching past the end.
        if (length > pos || size_t{v} + 1 > size - pos) return false;
        if (length + kWideMargin <= pos) {
            CopyDownWide(base + pos, size_t{v} + 1, length);
        } else {
            CopyMatchDown(base + pos - length, size_t{v} + 1, length);
        }
        pos -= length;
        // A long match's extensions may have left bits below the count unread.
        if (!room()) return true;
        bits.FastRefill();
        index = static_cast<uint32_t>(bits.buffer() >> 54);
    }
}

}  // namespace

bool DecodeS404(std::span<const uint8_t> in, uint32_t endOffset, std::span<uint8_t> out, size_t* firstUsed) {
    if (out.empty()) return true;
    const Reader block(in);
    const size_t p = endOffset;
    if (p < 6 || !block.Has(p - 4, 6)) return false;
    const unsigned o = block.BE16At(p - 4);
    if (o < 6 || o > 16) return false;
    BitReader bits(in.data(), p - 4, block.BE16At(p - 2), block.U8At(p + 1) & 15u);

    size_t pos = out.size();  // also the count still to write
    if (!DecodeFast(bits, o, out, pos)) return false;
    // The last tokens, near either block's start.
    Writer writer(out);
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
    // Whole words still buffered were read ahead, not taken.
    if (firstUsed != nullptr) *firstUsed = bits.wordBytes() + 2 * (bits.count() / 16);
    return true;
}

bool UnpackS404(HostFile& file, uint32_t frameSize, Block& frameData, Block& input, uint32_t& length,
                FormatObserver* observer) {
    file.ReadBE32();
    const uint32_t unpacked = file.ReadBE32();
    const uint32_t endOffset = file.ReadBE32();
    if (!ReadBlock(file, frameSize, input)) return false;
    if (observer != nullptr) observer->OnS404(unpacked, endOffset, input.size());
    // No stream can unpack to more than 256 bytes for each of its own.
    if (unpacked >= 0x80000000u || uint64_t{unpacked} > uint64_t{input.size()} * 256 + 256) return false;
    // A stream that decodes writes every byte of its output.
    if (!frameData.ResizeForOverwrite(unpacked)) return false;
    size_t firstUsed = 0;
    if (!DecodeS404({input.data(), input.size()}, endOffset, frameData.span(), &firstUsed)) return false;
    if (observer != nullptr) observer->OnS404Stream(firstUsed);
    length = unpacked;
    return true;
}

}  // namespace yafa

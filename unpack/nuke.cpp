#include "unpack/nuke.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "plugin/cursor.h"
#include "unpack/copy_match.h"
#include "unpack/nuke_format.h"

namespace yafa {
namespace {

// The chunk's two streams: big-endian words and long words going up from 0,
// literal bytes coming down from the packed length. Neither may cross the
// other, so every take checks the gap between them.
class NukeInput {
public:
    explicit NukeInput(std::span<const uint8_t> chunk) : in_(chunk), literalPos_(chunk.size()) {}

    // What the next flags start: a match (1), one literal (0 1) or a literal
    // run (0 0). Both flags come at once when the reader holds them.
    enum class Start { Match, Literal, Run };
    bool Token(Start& start) {
        Bits& r = flags_;
        if (r.count >= 2) {
            const uint32_t two = (r.value >> (r.count - 2)) & 3;
            r.count -= two >= 2 ? 1 : 2;
            start = two >= 2 ? Start::Match : two == 1 ? Start::Literal : Start::Run;
            return true;
        }
        uint32_t bit = 0;
        if (!Bit(r, bit)) return false;
        if (bit == 1) {
            start = Start::Match;
            return true;
        }
        if (!Bit(r, bit)) return false;
        start = bit == 1 ? Start::Literal : Start::Run;
        return true;
    }

    // A 2-bit code from the count reader, taken as two single bits (both at
    // once when the reader holds them).
    bool Code(uint32_t& code) {
        if (counts_.count >= 2) {
            counts_.count -= 2;
            code = (counts_.value >> counts_.count) & 3;
            return true;
        }
        uint32_t high = 0;
        uint32_t low = 0;
        if (!Bit(counts_, high) || !Bit(counts_, low)) return false;
        code = high << 1 | low;
        return true;
    }

    // The length of a literal run: run codes 00 add 3 and go on; 01, 10 and
    // 11 add 4, 3 and 2 and end it. The codes the count reader holds are
    // looked at together: the zeros before the first set bit are 00 codes.
    bool Run(size_t& length) {
        static constexpr uint8_t kLast[4] = {0, 4, 3, 2};
        Bits& r = counts_;
        length = 0;
        for (;;) {
            if (r.count == 0) {
                if (!Word(r.value)) return false;
                r.count = 16;
            }
            // Codes are taken two bits at a time from 16-bit words: the count is even.
            const uint32_t unread = r.value << (32 - r.count);
            const unsigned empty = unread == 0 ? 16 : unsigned(std::countl_zero(unread)) / 2;
            if (2 * empty + 2 <= r.count) {
                r.count -= 2 * empty + 2;
                length += 3 * empty + kLast[(unread >> (30 - 2 * empty)) & 3];
                return true;
            }
            length += 3 * (r.count / 2);
            r.count = 0;
        }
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

    // Copies n literals to out[pos, pos + n), the caller having checked the
    // output. They come in reverse order: 8 or 4 at a time with their bytes
    // swapped, in steps that may overlap.
    bool CopyLiterals(Writer& out, size_t pos, size_t n) {
        if (literalPos_ - wordPos_ < n) return false;
        uint8_t* d = out.data() + pos;
        const uint8_t* top = in_.data() + literalPos_;  // the first literal lies just below
        literalPos_ -= n;
        if (n >= 8) {
            size_t i = 0;
            for (; i + 8 <= n; i += 8) Reversed64(d + i, top - i - 8);
            if (i < n) Reversed64(d + n - 8, top - n);
        } else if (n >= 4) {
            Reversed32(d, top - 4);
            Reversed32(d + n - 4, top - n);
        } else {
            for (size_t i = 0; i < n; ++i) d[i] = top[-1 - ptrdiff_t(i)];
        }
        return true;
    }

private:
    static void Reversed64(uint8_t* d, const uint8_t* s) {
        uint64_t v;
        std::memcpy(&v, s, 8);
        v = std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
        std::memcpy(d, &v, 8);
    }
    static void Reversed32(uint8_t* d, const uint8_t* s) {
        uint32_t v;
        std::memcpy(&v, s, 4);
        v = std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
        std::memcpy(d, &v, 4);
    }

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

bool UnpackNukeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t regionLength) {
    if (packedLength > data.size() || regionStart > out.size() || regionLength > out.size() - regionStart)
        return false;
    NukeInput in(data.first(packedLength));
    Writer w(out);
    const size_t end = regionStart + regionLength;
    size_t pos = regionStart;
    for (;;) {
        NukeInput::Start start = NukeInput::Start::Match;
        if (!in.Token(start)) return false;
        if (start != NukeInput::Start::Match) {
            size_t run = 1;
            if (start == NukeInput::Start::Run && !in.Run(run)) return false;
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
        const size_t distance = c.offsetBase + offset;
        if (distance > pos || !w.Has(pos, length)) return false;
        uint8_t* const d = w.data() + pos;
        if (length <= 3) {
            // Most matches: byte by byte in order is right for every distance.
            const uint8_t* const s = d - distance;
            d[0] = s[0];
            d[1] = s[1];
            if (length == 3) d[2] = s[2];
        } else {
            CopyMatchUp(d, distance, length);
        }
        pos += length;
    }
}

}  // namespace yafa

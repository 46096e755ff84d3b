#include "unpack/nuke.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin/cursor.h"
#include "unpack/copy_match.h"
#include "unpack/nuke_format.h"

namespace yafa {
namespace {

// The most a step of the unchecked loop takes from the chunk besides its
// rare parts (run codes past the first word, extension nibbles, literal
// groups longer than kWide), which check for themselves: two flags, a run's
// count word and its literals, then for the match a long word of nibbles,
// an offset word and a count word. That leaves the literal top 16 bytes up
// for the literals' 16-byte loads.
constexpr size_t kStepWords = 28;
constexpr size_t kMatchWords = 8;
// Literal groups and matches up to this long are copied in one 16-byte step
// that may write past their end; the output needs room for that step and
// for saving the 16 bytes behind it.
constexpr size_t kWide = 16;
constexpr size_t kWideRoom = 2 * kWide;

// A reader of 16-bit words: its unread bits at the top of the register, the
// bits below them zero.
struct Bits {
    uint64_t value = 0;
    unsigned count = 0;

    uint32_t Take(unsigned n) {
        const auto v = static_cast<uint32_t>(value >> (64 - n));
        value <<= n;
        count -= n;
        return v;
    }
};

// Four-bit fields of a 64-bit constant, as a table in a register.
constexpr unsigned Field(uint64_t table, unsigned i) { return unsigned(table >> (4 * i)) & 15; }

constexpr uint64_t OffsetBitsTable() {
    uint64_t t = 0;
    for (unsigned i = 0; i < 16; ++i) t |= uint64_t{NUKE_MATCH_CLASSES[i].offsetBits} << (4 * i);
    return t;
}
constexpr uint64_t kOffsetBits = OffsetBitsTable();
// What the count code adds to a long match (00 adds 3 and extension nibbles
// follow) and what a run code adds to a run that it ends (00 goes on).
constexpr uint64_t kMatchAdds = 0x1233;
constexpr uint64_t kRunLast = 0x2340;

template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// The bytes below p in reverse order, ready to be stored: whatever the byte
// order, that is the swap of the bytes as loaded.
inline uint64_t Reversed64(const uint8_t* p) { return __builtin_bswap64(Load<uint64_t>(p - 8)); }
inline uint32_t Reversed32(const uint8_t* p) { return __builtin_bswap32(Load<uint32_t>(p - 4)); }

// The chunk's two streams: big-endian words and long words going up from 0,
// literal bytes coming down from the packed length. Neither may cross the
// other. Checked takes test the gap between them; the unchecked loop tests
// once per step that the gap holds the step's words.
class NukeInput {
public:
    explicit NukeInput(std::span<const uint8_t> chunk) : in_(chunk), literalPos_(chunk.size()) {}

    size_t gap() const { return literalPos_ - wordPos_; }
    size_t wordEnd() const { return wordPos_; }

    // Makes r hold at least n bits, taking a word only when it holds fewer.
    bool Need(Bits& r, unsigned n) {
        if (r.count >= n) return true;
        if (gap() < 2) return false;
        TakeWord(r);
        return true;
    }
    void TakeWord(Bits& r) {
        r.value |= uint64_t{in_.BE16At(wordPos_)} << (48 - r.count);
        wordPos_ += 2;
        r.count += 16;
    }
    // Need() without the test or the branch: the word is read whether taken
    // or not. For the offset reader, which takes a word at about every other
    // match, a branch would be a guess.
    void NeedUnchecked(Bits& r, unsigned n) {
        const uint64_t take = r.count < n;
        r.value |= (uint64_t{in_.BE16At(wordPos_)} & (0 - take)) << (48 - r.count);
        wordPos_ += 2 * take;
        r.count += 16 * unsigned(take);
    }

    // Nibbles come from the least significant end of their long word.
    bool Nibble(uint32_t& nibble) {
        if (nibbleCount_ == 0) {
            if (gap() < 4) return false;
            TakeLongWord();
        }
        nibble = NextNibble();
        return true;
    }
    void TakeLongWord() {
        nibbles_ = in_.BE32At(wordPos_);
        wordPos_ += 4;
        nibbleCount_ = 8;
    }
    uint32_t NextNibble() {
        --nibbleCount_;
        const uint32_t nibble = nibbles_ & 15;
        nibbles_ >>= 4;
        return nibble;
    }
    bool HasNibble() const { return nibbleCount_ != 0; }

    // The length of a literal run from the codes the count reader holds and
    // takes: the zeros before the first set bit are 00 codes.
    [[gnu::always_inline]] bool Run(size_t& length) {
        Bits& r = counts;
        if (!Need(r, 2)) return false;
        length = 0;
        for (;;) {
            // Codes are taken two bits at a time from 16-bit words: the count is even.
            const unsigned empty = r.value == 0 ? 32 : unsigned(std::countl_zero(r.value)) / 2;
            if (2 * empty + 2 <= r.count) {
                length += 3 * empty + Field(kRunLast, r.Take(2 * empty + 2) & 3);
                return true;
            }
            length += 3 * (r.count / 2);
            r.value = 0;
            r.count = 0;
            if (!Need(r, 2)) return false;
        }
    }

    // Copies n literals to out[pos, pos + n), the caller having checked the
    // output. They come in reverse order: 8 or 4 at a time with their bytes
    // swapped, in steps that may overlap.
    [[gnu::always_inline]] bool CopyLiterals(const Writer& out, size_t pos, size_t n) {
        if (gap() < n) return false;
        uint8_t* d = out.data() + pos;
        const uint8_t* top = LiteralTop();  // the first literal lies just below
        literalPos_ -= n;
        if (n >= 8) {
            size_t i = 0;
            for (; i + 8 <= n; i += 8) Store(d + i, Reversed64(top - i));
            if (i < n) Store(d + n - 8, Reversed64(top - n + 8));
        } else if (n >= 4) {
            Store(d, Reversed32(top));
            Store(d + n - 4, Reversed32(top - n + 4));
        } else {
            for (size_t i = 0; i < n; ++i) d[i] = top[-1 - ptrdiff_t(i)];
        }
        return true;
    }
    const uint8_t* LiteralTop() const { return in_.data() + literalPos_; }
    void DropLiterals(size_t n) { literalPos_ -= n; }

    Bits flags;
    Bits counts;
    Bits offsets;

private:
    Reader in_;
    size_t wordPos_ = 0;
    size_t literalPos_;
    uint32_t nibbles_ = 0;
    unsigned nibbleCount_ = 0;
};

enum class Outcome { Finished, Refused, NearTheEdge };

// The bytes of a long match's count code and extension nibbles.
[[gnu::always_inline]] inline bool LongMatch(NukeInput& in, uint32_t code, size_t& length) {
    length += Field(kMatchAdds, code);
    for (uint32_t e = code == 0 ? 0 : 1; e == 0; length += e == 0 ? 15 : 16 - e)
        if (!in.Nibble(e)) return false;
    return true;
}

[[gnu::always_inline]] inline void CopyMatch(uint8_t* d, size_t distance, size_t length) {
    if (length <= 3) {
        // Byte by byte in order is right for every distance.
        const uint8_t* const s = d - distance;
        d[0] = s[0];
        d[1] = s[1];
        if (length == 3) d[2] = s[2];
    } else {
        CopyMatchUp(d, distance, length);
    }
}

// Decodes tokens, every take checked, until the chunk ends or fails;
// atMatch: the token's flags and literals are done.
Outcome DecodeTokens(NukeInput& in, Writer& w, size_t& pos, size_t end, bool atMatch) {
    for (;;) {
        if (!atMatch) {
            // A match (1), one literal (0 1) or a literal run (0 0).
            if (!in.Need(in.flags, 1)) return Outcome::Refused;
            if (in.flags.Take(1) == 0) {
                if (!in.Need(in.flags, 1)) return Outcome::Refused;
                size_t run = 1;
                if (in.flags.Take(1) == 0 && !in.Run(run)) return Outcome::Refused;
                if (!w.Has(pos, run) || !in.CopyLiterals(w, pos, run)) return Outcome::Refused;
                pos += run;
                // Only literals can end the chunk.
                if (pos >= end) return Outcome::Finished;
            }
        }
        atMatch = false;
        uint32_t nibble = 0;
        if (!in.Nibble(nibble)) return Outcome::Refused;
        const NukeMatchClass& c = NUKE_MATCH_CLASSES[nibble];
        if (!in.Need(in.offsets, c.offsetBits)) return Outcome::Refused;
        const size_t distance = c.offsetBase + in.offsets.Take(c.offsetBits);
        size_t length = c.length;
        if (nibble >= NUKE_LONG_MATCH_NIBBLE &&
            (!in.Need(in.counts, 2) || !LongMatch(in, in.counts.Take(2), length)))
            return Outcome::Refused;
        if (distance > pos || !w.Has(pos, length)) return Outcome::Refused;
        CopyMatch(w.data() + pos, distance, length);
        pos += length;
    }
}

// The bytes past the output position hold what the block held before the
// chunk, unless a wide step has written over them; a match at offset 0 must
// find those bytes, and nothing past the chunk's last byte may change. So
// before a wide step writes past everything written so far, the 16 bytes
// there are saved, and Restore() puts them back when needed. Every save holds
// bytes as the block held them; the last few cover whatever the last wide
// steps wrote past the position, which is never more than 16 bytes.
class Untouched {
public:
    explicit Untouched(size_t written) : written_(written) {}

    // Before a wide step at pos of out, which has kWideRoom bytes there.
    void Save(uint8_t* out, size_t pos) {
        Slot& slot = slots_[next_++ % kSlots];
        std::memcpy(slot.bytes, out + written_, kWide);
        slot.at = written_;
        written_ = std::max(written_, pos + kWide);
    }
    void Wrote(size_t end) { written_ = std::max(written_, end); }

    // The bytes from pos up to what any step wrote, as they were.
    void Restore(uint8_t* out, size_t pos) {
        for (size_t k = 0; k < std::min(next_, kSlots); ++k) {
            const Slot& slot = slots_[k];
            const size_t to = std::min(slot.at + kWide, written_);
            for (size_t q = std::max(slot.at, pos); q < to; ++q) out[q] = slot.bytes[q - slot.at];
        }
        written_ = pos;
    }

private:
    // Each wide step starts at least a byte further on than the last, and
    // saves at most 16 bytes past itself: 17 saves cover the 16 bytes.
    static constexpr size_t kSlots = 32;
    struct Slot {
        uint8_t bytes[kWide];
        size_t at;
    };
    Slot slots_[kSlots];
    size_t next_ = 0;
    size_t written_;
};

// Tokens while the gap holds a step's words (a literal group and the match
// after it). The state lives in locals here: the byte stores could alias it
// anywhere else. Whatever the outcome, the bytes past the position are left
// as the block held them.
Outcome DecodeFast(NukeInput& input, Writer& w, size_t& position, size_t end, bool& atMatch) {
    NukeInput in = input;
    const Writer out = w;
    uint8_t* const base = out.data();
    size_t pos = position;
    Untouched untouched(pos);
    Outcome outcome = Outcome::NearTheEdge;
    auto wide = [&] { return out.size() - pos >= kWideRoom; };
    for (;;) {
        if (in.gap() < kStepWords) break;
        Bits& f = in.flags;
        // The next two flags at once where the reader holds them: 1x a
        // match, 01 one literal, 00 a run.
        if (f.count < 2) {
            if (f.count == 0) in.TakeWord(f);
            if (f.count == 1 && f.value >> 63 == 0) in.TakeWord(f);
        }
        const auto two = unsigned(f.value >> 62);
        if (two < 2) {
            f.Take(2);
            size_t n = 1;
            if (two == 0) {
                Bits& c = in.counts;
                if (c.count == 0) in.TakeWord(c);
                const unsigned empty = unsigned(std::countl_zero(c.value | 1)) / 2;
                if (2 * empty + 2 <= c.count) {
                    n = 3 * empty + Field(kRunLast, c.Take(2 * empty + 2) & 3);
                } else if (!in.Run(n)) {
                    outcome = Outcome::Refused;
                    break;
                }
            }
            if (n > out.size() - pos) {
                outcome = Outcome::Refused;
                break;
            }
            if (n == 1) {
                // One byte, past which nothing changes: no save.
                base[pos] = in.LiteralTop()[-1];
                in.DropLiterals(1);
                pos += 1;
                untouched.Wrote(pos);
            } else if (n <= kWide && wide()) {
                untouched.Save(base, pos);
                const uint8_t* const top = in.LiteralTop();
                Store(base + pos, Reversed64(top));
                Store(base + pos + 8, Reversed64(top - 8));
                in.DropLiterals(n);
                pos += n;
            } else {
                if (!in.CopyLiterals(out, pos, n)) {
                    outcome = Outcome::Refused;
                    break;
                }
                pos += n;
                untouched.Wrote(pos);
            }
            if (pos >= end) {
                outcome = Outcome::Finished;
                break;
            }
            if (in.gap() < kMatchWords) {
                atMatch = true;
                break;
            }
        } else {
            f.Take(1);
        }

        if (!in.HasNibble()) in.TakeLongWord();
        const uint32_t nibble = in.NextNibble();
        const unsigned bits = Field(kOffsetBits, nibble);
        in.NeedUnchecked(in.offsets, bits);
        const size_t distance = NUKE_MATCH_CLASSES[nibble].offsetBase + in.offsets.Take(bits);
        size_t length = NUKE_MATCH_CLASSES[nibble].length;
        if (nibble >= NUKE_LONG_MATCH_NIBBLE) {
            Bits& c = in.counts;
            if (c.count == 0) in.TakeWord(c);
            const uint32_t code = c.Take(2);
            if (code != 0) {
                length += Field(kMatchAdds, code);
            } else if (!LongMatch(in, code, length)) {
                outcome = Outcome::Refused;
                break;
            }
        }
        if (distance > pos) {
            outcome = Outcome::Refused;
            break;
        }
        uint8_t* const d = base + pos;
        if (distance >= kWide && length <= kWide && wide()) {
            untouched.Save(base, pos);
            Store(d, Load<uint64_t>(d - distance));
            Store(d + 8, Load<uint64_t>(d - distance + 8));
            pos += length;
            continue;
        }
        if (length > out.size() - pos) {
            outcome = Outcome::Refused;
            break;
        }
        if (distance == 0) {
            // The bytes stay as they are: as the block held them.
            untouched.Restore(base, pos);
        } else {
            CopyMatch(d, distance, length);
        }
        pos += length;
        untouched.Wrote(pos);
    }
    untouched.Restore(base, pos);
    input = in;
    position = pos;
    return outcome;
}

}  // namespace

bool UnpackNukeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t regionLength, ChunkReport* report) {
    if (packedLength > data.size() || regionStart > out.size() || regionLength > out.size() - regionStart)
        return false;
    NukeInput in(data.first(packedLength));
    Writer w(out);
    const size_t end = regionStart + regionLength;
    size_t pos = regionStart;
    bool atMatch = false;
    Outcome outcome = DecodeFast(in, w, pos, end, atMatch);
    if (outcome == Outcome::NearTheEdge) outcome = DecodeTokens(in, w, pos, end, atMatch);
    if (report != nullptr) {
        report->written = pos - regionStart;
        // Between the word stream's end and the last literal taken.
        report->unusedAt = in.wordEnd();
        report->unused = in.gap();
    }
    return outcome == Outcome::Finished;
}

bool UnpackNukeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t regionLength) {
    return UnpackNukeChunk(data, packedLength, out, regionStart, regionLength, nullptr);
}

}  // namespace yafa

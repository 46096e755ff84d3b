#include "unpack/fast.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "plugin/cursor.h"
#include "unpack/copy_match.h"

namespace yafa {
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

// Bit k of entry v is bit 7 - k of v.
constexpr auto kReversed = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        for (unsigned k = 0; k < 8; ++k) r |= ((v >> k) & 1u) << (7 - k);
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}();

// The number of match flags of a control word, without the library call that
// std::popcount makes where the instruction may be missing.
size_t Matches(uint32_t control) {
    control = control - ((control >> 1) & 0x5555u);
    control = (control & 0x3333u) + ((control >> 2) & 0x3333u);
    control = (control + (control >> 4)) & 0x0F0Fu;
    return (control + (control >> 8)) & 0x1Fu;
}

// Wide steps may write up to this many bytes past the token they belong to.
constexpr size_t kSpill = 16;

// True when none of the n match words below the word position at `below`
// has offset 0 (its top 12 bits zero). Needs 32 bytes below `below`.
bool NoZeroOffset(const Cursor& words, size_t below, size_t n) {
    const uint8_t* p = words.data() + below - 2 * kFlagsPerControl;
#if defined(__SSE2__)
    // Both bytes of a word are tested at once: its high byte whole, its low
    // byte's top four bits; word j is zero when bits 2j and 2j + 1 are set.
    const __m128i keep = _mm_set1_epi16(static_cast<short>(0xF0FF));
    const __m128i zero = _mm_setzero_si128();
    const auto lo = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), keep), zero)));
    const auto hi = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), keep), zero)));
    const uint32_t bytes = lo | hi << 16;
    const uint32_t words0 = bytes & (bytes >> 1) & 0x55555555u;
    // The n words just below `below` are the top ones.
    const uint32_t wanted = n == 0 ? 0 : ~uint32_t{0} << (2 * (kFlagsPerControl - n));
    return (words0 & wanted) == 0;
#else
    unsigned found = 0;
    for (size_t i = kFlagsPerControl - n; i < kFlagsPerControl; ++i) found |= (p[2 * i] << 4 | p[2 * i + 1] >> 4) == 0;
    return found == 0;
#endif
}

// Period-d patterns of the d bytes below a match (d from 1 to 7) are built
// in a register: the d bytes masked, then repeated by a multiplication whose
// terms do not overlap. The pattern is stored at multiples of the period.
struct Pattern {
    uint64_t mask, spread;
    size_t step;  // the largest multiple of d up to 8
};
constexpr auto kPatterns = [] {
    std::array<Pattern, 8> table{};
    for (size_t d = 1; d < 8; ++d) {
        uint64_t spread = 0;
        for (size_t k = 0; 8 * d * k < 64; ++k) spread |= uint64_t{1} << (8 * d * k);
        table[d] = {(uint64_t{1} << (8 * d)) - 1, spread, 8 - 8 % d};
    }
    return table;
}();

inline void Move8(uint8_t* dst, const uint8_t* src) {
    uint64_t v;
    std::memcpy(&v, src, 8);
    std::memcpy(dst, &v, 8);
}

// A match of offset 1 or more and length 3 to 18 in a fixed number of
// stores, writing at most 16 bytes past its end; no branch on the length.
inline void WideMatch(uint8_t* dst, size_t offset, size_t length) {
    if (offset >= 8 || std::endian::native != std::endian::little) {
        // Every 8-byte step reads at least 8 below where it writes: final bytes.
        const uint8_t* src = dst - offset;
        if (offset < 8) return CopyMatchUp(dst, offset, length);
        const size_t last = (length > 8 ? length : 8) - 8;
        Move8(dst, src);
        Move8(dst + 8, src + 8);
        Move8(dst + last, src + last);
        return;
    }
    const Pattern& pattern = kPatterns[offset];
    // Runs (offset 1) follow one another; a one-byte load finds the byte in
    // the store that wrote it, where a wider one would wait for several.
    uint64_t below = dst[-1];
    if (offset > 1) std::memcpy(&below, dst - offset, 8);
    const uint64_t v = (below & pattern.mask) * pattern.spread;
    const size_t third = length > 8 + pattern.step ? 2 * pattern.step : 0;
    std::memcpy(dst, &v, 8);
    std::memcpy(dst + pattern.step, &v, 8);
    std::memcpy(dst + third, &v, 8);
}

// The same, once the caller has made sure that 16 worst-case tokens fit: 16
// literals and 16 match words in the input, 16 longest matches in the output.
// A match still checks that its offset stays inside the block. The flags are
// turned around so that the next one is the lowest bit, with a stop bit above
// the sixteenth: each literal run is counted in one step.
//
// kWide, for a control word that is not the chunk's last: literal runs and
// matches from 16 bytes back or more are copied in whole 16-byte steps. Those
// may write up to 16 bytes past the token's end, inside the block; the tokens
// that follow overwrite them before anything reads them, since every control
// word writes at least 16 bytes and a match of offset 1 or more reads only
// below its own position. A match of offset 0 keeps what lies under it, so
// neither this control word nor the next may hold one (the caller checks).
// The caller has also made sure of 16 more input and output bytes than the
// exact form needs.
template <bool kWide>
bool DecodeFast(uint16_t control, Cursor& literals, Cursor& words, Writer& out, size_t& pos) {
    uint8_t* const base = out.data();
    const uint8_t* const input = literals.data();
    size_t next = literals.pos();
    uint32_t flags = uint32_t{kReversed[control >> 8]} | uint32_t{kReversed[control & 0xFF]} << 8 | 0x10000u;
    for (;;) {
        const unsigned run = static_cast<unsigned>(std::countr_zero(flags));
        if constexpr (kWide) {
            std::memcpy(base + pos, input + next, kSpill);
        } else {
            CopyShort(base + pos, input + next, run);
        }
        pos += run;
        next += run;
        flags >>= run;
        if (flags == 1) break;
        flags >>= 1;
        const uint16_t match = words.TakeBackBE16Unchecked();
        const size_t offset = MatchOffset(match);
        if (offset > pos) return false;
        const size_t length = MatchLength(match);
        uint8_t* const dst = base + pos;
        if constexpr (kWide) {
            WideMatch(dst, offset, length);
        } else {
            CopyMatchUp(dst, offset, length);
        }
        pos += length;
    }
    literals.Seek(next);
    return true;
}

}  // namespace

// Literals run up from the chunk's start, control and match words down from
// its end; the chunk ends where the two meet, whatever the region's length.
bool UnpackFastChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t, ChunkReport* report) {
    if (packedLength < 2 || packedLength > data.size() || regionStart > out.size()) return false;
    const auto chunk = data.first(packedLength);
    Cursor literals(chunk);
    Cursor words(chunk, chunk.size());
    Writer writer(out);
    size_t pos = regionStart;
    // Whether the control word at the word position holds no match of offset
    // 0, when the control word before it found out.
    bool knownClean = false;
    do {
        uint16_t control = 0;
        if (!words.TakeBackBE16(control)) return false;
        const bool roomy = literals.ahead() >= kFlagsPerControl + kSpill && words.behind() >= 2 * kFlagsPerControl &&
                           writer.Has(pos, kFlagsPerControl * kLongestMatch + kSpill);
        // The last control word is the one after which the two positions meet;
        // its output must end exactly where its last token ends.
        const size_t matches = Matches(control);
        const size_t after = words.pos() - 2 * matches;
        const bool last = after <= literals.pos() + (kFlagsPerControl - matches);
        // The next control word and its match words lie below this one's.
        bool wide = false;
        if (roomy && !last && words.behind() >= 4 * kFlagsPerControl + 2 &&
            (knownClean || NoZeroOffset(words, words.pos(), matches))) {
            wide = NoZeroOffset(words, after - 2, Matches(words.BE16At(after - 2)));
        }
        knownClean = wide;
        if (wide) {
            if (!DecodeFast<true>(control, literals, words, writer, pos)) return false;
        } else if (roomy) {
            if (!DecodeFast<false>(control, literals, words, writer, pos)) return false;
        } else if (!DecodeChecked(control, literals, words, writer, pos)) {
            return false;
        }
    } while (words.pos() > literals.pos());
    if (report != nullptr) {
        report->written = pos - regionStart;
        report->streamsCrossed = words.pos() < literals.pos();
    }
    return true;
}

bool UnpackFastChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                     size_t regionStart, size_t regionLength) {
    return UnpackFastChunk(data, packedLength, out, regionStart, regionLength, nullptr);
}

}  // namespace yafa

#include "unpack/rake.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decode/simd.h"
#include "plugin/cursor.h"
#include "unpack/copy_match.h"
#include "unpack/rake_codes.h"

#if defined(__x86_64__) && !(defined(__BMI2__) && defined(__LZCNT__))
#include <cpuid.h>
#define YAFA_RAKE_BMI2 1
#endif

namespace yafa {

namespace {

#ifdef YAFA_RAKE_BMI2
// Counting the literals of a run and shifting the window lie on the path
// from one step to the next: LZCNT and BMI2's shifts shorten it by a third
// where the processor has them.
bool HasBmi2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & bit_BMI) == 0 || (b & bit_BMI2) == 0) return false;
    return __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_LZCNT) != 0;
}
#endif

[[gnu::always_inline]] inline uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// Writes the len bytes below top, each from distance bytes above it as a
// byte-by-byte copy in writing order gives them, in wide steps that may also
// write up to 15 bytes further down; the caller knows later tokens overwrite
// those. Nothing at or above top + distance is read.
[[gnu::always_inline]] inline void CopyDownOver(uint8_t* top, size_t distance, size_t len) {
    const uint8_t* const end = top - len;
    if (distance >= 16) {
        do {
            top -= 16;
            std::memcpy(top, top + distance, 16);
        } while (top > end);
    } else if (distance >= 8) {
        do {
            top -= 8;
            std::memcpy(top, top + distance, 8);
        } while (top > end);
    } else if (distance == 1) {
        uint8_t run[16];
        std::memset(run, top[0], 16);
        do {
            top -= 16;
            std::memcpy(top, run, 16);
        } while (top > end);
    } else if constexpr (std::endian::native == std::endian::little) {
        // A pattern of 2 to 7 bytes, repeated in a register from its first
        // byte on and stored at multiples of its length: the first store
        // rewrites the pattern's own bytes above top with their own values.
        constexpr uint64_t kRepeat[8] = {0, 0, 0x0001000100010001u, 0x0001000001000001u, 0x0000000100000001u,
                                         0x0000010000000001u, 0x0001000000000001u, 0x0100000000000001u};
        constexpr uint8_t kStep[8] = {0, 0, 8, 6, 8, 5, 6, 7};  // the largest multiple of the length up to 8
        uint64_t last;
        std::memcpy(&last, top + distance - 8, 8);
        const uint64_t pattern = (last >> (64 - 8 * distance)) * kRepeat[distance];
        const size_t step = kStep[distance];
        do {
            top -= step;
            std::memcpy(top, &pattern, 8);
        } while (top > end);
    } else {
        for (size_t i = 0; i < len; ++i) {
            --top;
            top[0] = top[distance];
        }
    }
}

// The bit stream as bit positions counted from the word at S, with that
// word's W0 unused low bits moved to its top: the stream runs from bit W0 to
// the end of the last whole word that the data hold. From bit 32 on (from 0
// when W0 is 0) the positions are the data's own bits. Read through a 64-bit
// buffer whose top 32 bits are the window a token is decided from; words
// past the data read as zero bits, and `count` tells how many buffered bits
// are real, so a token whose own bits run past the data is caught.
class BitStream {
public:
    BitStream(const Reader& in, size_t start, unsigned skip)
        : in_(in), start_(start), skip_(skip), words_(start <= in.size() ? (in.size() - start) / 4 : 0) {
        Seek(skip);
    }

    size_t start() const { return start_; }
    size_t end() const { return 32 * words_; }
    // Where the data's bytes give the bits as they stand.
    size_t plainFrom() const { return skip_ == 0 ? 0 : 32; }
    size_t position() const { return position_; }

    void Seek(size_t position) {
        position_ = position;
        next_ = position / 32;
        buffer_ = 0;
        count_ = 0;
        if (next_ < words_) {
            buffer_ = uint64_t{Word(next_)} << (32 + position % 32);
            count_ = 32 - position % 32;
            ++next_;
        }
        Refill();
    }

    uint32_t Window() const { return static_cast<uint32_t>(buffer_ >> 32); }
    bool Has(unsigned bits) const { return bits <= count_; }
    void Drop(unsigned bits) {
        buffer_ <<= bits;
        count_ -= bits;
        position_ += bits;
        Refill();
    }

private:
    // Keeps more than 32 real bits buffered while the data have words left.
    void Refill() {
        while (count_ <= 32 && next_ < words_) {
            buffer_ |= uint64_t{Word(next_)} << (32 - count_);
            count_ += 32;
            ++next_;
        }
    }

    uint32_t Word(size_t i) const {
        const uint32_t word = in_.BE32At(start_ + 4 * i);
        if (i != 0) return word;
        return skip_ == 32 ? 0 : word >> skip_;
    }

    const Reader& in_;
    const size_t start_;
    const unsigned skip_;
    const size_t words_;
    size_t position_ = 0;
    size_t next_ = 0;
    uint64_t buffer_ = 0;
    unsigned count_ = 0;
};

class Decoder {
public:
    Decoder(std::span<const uint8_t> data, size_t byteEnd, unsigned skip, std::span<uint8_t> out, size_t regionStart,
            size_t regionEnd, bool bmi2)
        : bmi2_(bmi2),
          in_(data),
          bits_(in_, (byteEnd + 1) & ~size_t{1}, skip),
          writer_(out),
          regionStart_(regionStart),
          regionEnd_(regionEnd),
          byte_(byteEnd),
          pos_(regionEnd) {}

    bool Run() {
        while (byte_ > 4) {
            if (!DecodeFast()) return false;
            if (byte_ <= 4) break;
            if (!Token()) return false;
        }
        return true;
    }

    // The window of 32 bits from the stream's last position must lie in the data.
    void Report(ChunkReport& report) const {
        report.written = regionEnd_ - pos_;
        report.lookAheadMissing = bits_.position() + 32 > bits_.end();
        report.lookAheadNotZero = bits_.Window() != 0;
    }

private:
    // The fast loop's bounds for one step (a literal run of at most 32 and,
    // when it is shorter, a match), checked once per step, and for its match
    // once more: the bytes that its copies may write below the output (at
    // most 31) lie inside the region, and more tokens follow than that,
    // whose output overwrites them.
    static constexpr size_t kFastTokens = 64;
    static constexpr size_t kFastRoom = 32;
    static constexpr size_t kMatchOver = 16;

    // One token, every bound checked by itself.
    bool Token() {
        const uint32_t window = bits_.Window();
        if ((window & 0x80000000u) == 0) {
            if (!bits_.Has(1) || pos_ == regionStart_) return false;
            writer_.PutAt(--pos_, in_.U8At(--byte_));
            bits_.Drop(1);
            return true;
        }
        const rake::DecodedMatch match = rake::DecodeMatch(window << 1);
        const unsigned used = 1 + match.size;
        if (!bits_.Has(used)) return false;
        const size_t offset = match.high + in_.U8At(--byte_);
        // The copy stays inside the region: below, the write position bounds
        // its length; above, its source must be bytes this chunk has written.
        if (match.length > pos_ - regionStart_ || offset >= regionEnd_ - pos_) return false;
        CopyMatchDown(writer_.data() + pos_ - match.length, offset + 1, match.length);
        pos_ -= match.length;
        bits_.Drop(used);
        return true;
    }

    // Steps while their bounds hold; false when a match's source lies above
    // the region. The window is a 64-bit buffer whose top `count` bits are
    // the stream from the current position, ending where `next` begins;
    // refilled after every step to at least 56 bits, the most a step takes.
    bool DecodeFast() {
#ifdef YAFA_RAKE_BMI2
        if (bmi2_) return DecodeFastBmi2();
#endif
        return DecodeFastLoop();
    }

#ifdef YAFA_RAKE_BMI2
    [[gnu::target("bmi,bmi2,lzcnt")]] bool DecodeFastBmi2() { return DecodeFastLoop(); }
#endif

    // The loop itself, built into both: once for every processor, once with BMI2.
    [[gnu::always_inline]] bool DecodeFastLoop() {
        const size_t bit = bits_.position();
        if (bit < bits_.plainFrom() || bit / 8 + 16 > bits_.end() / 8 || byte_ < 4 + kFastTokens ||
            pos_ - regionStart_ < kFastRoom)
            return true;
        const uint8_t* const base = in_.data() + bits_.start();
        const uint8_t* const wordsEnd = base + bits_.end() / 8;
        const uint8_t* next = base + bit / 8 + 8;
        uint64_t buffer = LoadBE64(next - 8) << (bit % 8);
        unsigned count = 64 - bit % 8;

        // Positions as pointers, and the bounds as the pointers they allow,
        // so that the loop's state stays in registers.
        const uint8_t* byte = in_.data() + byte_;
        const uint8_t* const byteLimit = in_.data() + 4 + kFastTokens;
        uint8_t* pos = writer_.data() + pos_;
        uint8_t* const low = writer_.data() + regionStart_;
        const uint8_t* const high = writer_.data() + regionEnd_;
        bool ok = true;
        while (next + 8 <= wordsEnd && byte >= byteLimit && pos >= low + kFastRoom) {
            // Each literal is a 0 bit and takes its byte from the byte area
            // in the order it is written: a run is one straight copy.
            const unsigned zeros = static_cast<unsigned>(std::countl_zero(buffer));
            std::memcpy(pos - 32, byte - 32, 32);
            if (zeros >= 29) {
                const unsigned run = std::min(zeros, 32u);
                pos -= run;
                byte -= run;
                buffer <<= run;
                count -= run;
            } else {
                pos -= zeros;
                byte -= zeros;
                const uint64_t token = buffer << zeros;
                // The token's top bit is its first bit 1, so its top kMatchBits + 1
                // bits index the table from the table's size on.
                uint32_t entry =
                    rake::kMatchTable.entries[(token >> (63 - rake::kMatchBits)) - (1u << rake::kMatchBits)];
                if (entry == 0) entry = rake::MatchEntry(rake::DecodeMatch(static_cast<uint32_t>(token >> 31)));
                const size_t length = rake::EntryLength(entry);
                if (length + kMatchOver > static_cast<size_t>(pos - low)) {
                    buffer <<= zeros;
                    count -= zeros;
                    break;
                }
                const size_t offset = rake::EntryHigh(entry) + *--byte;
                if (offset >= static_cast<size_t>(high - pos)) {
                    ok = false;
                    break;
                }
                CopyDownOver(pos, offset + 1, length);
                pos -= length;
                buffer = token << rake::EntryBits(entry);
                count -= zeros + rake::EntryBits(entry);
            }
            buffer |= LoadBE64(next) >> count;
            next += (63 - count) >> 3;
            count |= 56;
        }
        byte_ = static_cast<size_t>(byte - in_.data());
        pos_ = static_cast<size_t>(pos - writer_.data());
        bits_.Seek(static_cast<size_t>(next - base) * 8 - count);
        return ok;
    }

    [[maybe_unused]] const bool bmi2_;  // read only where the processor may lack the instructions
    const Reader in_;
    BitStream bits_;
    Writer writer_;
    const size_t regionStart_;
    const size_t regionEnd_;
    size_t byte_;  // the byte area's position: every token takes the byte below it
    size_t pos_;   // the write position
};

// The input block bounds the stream, so the packed length adds nothing. A
// chunk whose tokens end above the region's start is accepted: the bytes below
// its output keep what the block held.
bool UnpackRake(std::span<const uint8_t> data, std::span<uint8_t> out, size_t regionStart, size_t regionLength,
                Simd simd, ChunkReport* report) {
    if (regionStart > out.size() || regionLength > out.size() - regionStart) return false;
    const Reader in(data);
    uint16_t skip = 0;
    uint16_t byteEnd = 0;
    if (!in.BE16(0, skip) || !in.BE16(2, byteEnd)) return false;
    if (skip > 32 || byteEnd <= 4 || byteEnd > data.size()) return false;
#ifdef YAFA_RAKE_BMI2
    static const bool hasBmi2 = HasBmi2();
    const bool bmi2 = simd == Simd::Avx2 && hasBmi2;
#else
    const bool bmi2 = false;
    (void)simd;
#endif
    Decoder decoder(data, byteEnd, skip, out, regionStart, regionStart + regionLength, bmi2);
    if (!decoder.Run()) return false;
    if (report != nullptr) decoder.Report(*report);
    return true;
}

}  // namespace

bool UnpackRakeChunk(std::span<const uint8_t> data, uint32_t, std::span<uint8_t> out, size_t regionStart,
                     size_t regionLength, Simd simd) {
    return UnpackRake(data, out, regionStart, regionLength, simd, nullptr);
}

bool UnpackRakeChunk(std::span<const uint8_t> data, uint32_t, std::span<uint8_t> out, size_t regionStart,
                     size_t regionLength, ChunkReport* report) {
    return UnpackRake(data, out, regionStart, regionLength, BestSimd(), report);
}

bool UnpackRakeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out, size_t regionStart,
                     size_t regionLength) {
    return UnpackRakeChunk(data, packedLength, out, regionStart, regionLength, BestSimd());
}

}  // namespace yafa

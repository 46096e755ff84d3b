#include "unpack/nuke_pack.h"

#include <algorithm>
#include <stdexcept>

#include "unpack/nuke_format.h"

namespace yafa {
namespace {

constexpr uint32_t kMaxOffset3 = 27279;  // nibble 9's last offset
constexpr uint32_t kMaxOffset2 = 847;    // nibble 3's last offset
// A 2-byte match inside a literal group splits it in two; only a short
// offset pays for the second group's flags.
constexpr uint32_t kMaxOffset2InLiterals = 79;
constexpr unsigned kChainDepth = 48;
constexpr size_t kNiceLength = 4096;
constexpr unsigned kHashBits = 15;

struct Match {
    size_t length = 0;
    uint32_t offset = 0;
};

// Hash chains over 3-byte prefixes for matches of 3 or more, and the last
// place of every byte pair for matches of 2.
class MatchFinder {
public:
    MatchFinder(std::span<const uint8_t> src, size_t windowStart)
        : src_(src), base_(windowStart), next_(windowStart), head_(size_t{1} << kHashBits, kNone),
          chain_(src.size() - windowStart, kNone), lastPair_(size_t{1} << 16, kNone) {}

    // Best match at pos of at most limit bytes; pairs only up to pairLimit.
    Match Find(size_t pos, size_t limit, uint32_t pairLimit) {
        InsertUpTo(pos);
        Match best;
        if (limit < 2) return best;
        if (limit >= 3) {
            size_t c = head_[Hash(pos)];
            for (unsigned depth = 0; c != kNone && depth < kChainDepth; ++depth, c = chain_[c - base_]) {
                const size_t offset = pos - c;
                if (offset > NUKE_MAX_OFFSET) break;
                if (src_[c + best.length] != src_[pos + best.length]) continue;
                size_t n = 0;
                while (n < limit && src_[c + n] == src_[pos + n]) ++n;
                if (n == 3 && offset > kMaxOffset3) continue;
                if (n >= 3 && n > best.length) {
                    best = {n, static_cast<uint32_t>(offset)};
                    if (n == limit || n >= kNiceLength) break;
                }
            }
        }
        if (best.length == 0) {
            const size_t c = lastPair_[Pair(pos)];
            if (c != kNone && pos - c <= pairLimit) best = {2, static_cast<uint32_t>(pos - c)};
        }
        return best;
    }

private:
    static constexpr size_t kNone = SIZE_MAX;

    size_t Hash(size_t p) const {
        const uint32_t v = uint32_t{src_[p]} << 16 | uint32_t{src_[p + 1]} << 8 | src_[p + 2];
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    size_t Pair(size_t p) const { return size_t{src_[p]} << 8 | src_[p + 1]; }

    void InsertUpTo(size_t pos) {
        for (; next_ < pos; ++next_) {
            if (next_ + 2 < src_.size()) {
                size_t& h = head_[Hash(next_)];
                chain_[next_ - base_] = h;
                h = next_;
            }
            if (next_ + 1 < src_.size()) lastPair_[Pair(next_)] = next_;
        }
    }

    std::span<const uint8_t> src_;
    size_t base_;
    size_t next_;
    std::vector<size_t> head_;
    std::vector<size_t> chain_;
    std::vector<size_t> lastPair_;
};

// Lays out the word stream as the decoder's four readers will take it: each
// reader claims its next word or long word at the moment the decoder would,
// when its first bit is written, and fills it bit by bit.
class ChunkWriter {
public:
    void Literals(std::span<const uint8_t> bytes) {
        Bit(flags_, 0);
        if (bytes.size() == 1) {
            Bit(flags_, 1);
        } else {
            Bit(flags_, 0);
            // 00 codes of 3, then 11, 10 or 01 for the last 2, 3 or 4.
            size_t left = bytes.size();
            for (; left > 4; left -= 3) Bits(counts_, 0, 2);
            Bits(counts_, 5 - left, 2);
        }
        literals_.insert(literals_.end(), bytes.begin(), bytes.end());
        afterLiterals_ = true;
    }

    void Match(size_t length, uint32_t offset) {
        if (!afterLiterals_) Bit(flags_, 1);
        afterLiterals_ = false;
        const unsigned nibble = NibbleFor(length, offset);
        const NukeMatchClass& c = NUKE_MATCH_CLASSES[nibble];
        Nibble(nibble);
        Bits(offsets_, offset - c.offsetBase, c.offsetBits);
        if (nibble < NUKE_LONG_MATCH_NIBBLE) return;
        if (length <= 6) {
            Bits(counts_, 7 - length, 2);  // 11, 10, 01 for 4, 5, 6
            return;
        }
        Bits(counts_, 0, 2);
        size_t left = length - 6;
        for (; left > 15; left -= 15) Nibble(0);
        Nibble(static_cast<unsigned>(16 - left));
    }

    std::vector<uint8_t> Finish() && {
        std::vector<uint8_t> chunk = std::move(words_);
        chunk.insert(chunk.end(), literals_.rbegin(), literals_.rend());
        return chunk;
    }

private:
    struct Slot {
        size_t at = 0;
        unsigned left = 0;
    };

    static unsigned NibbleFor(size_t length, uint32_t offset) {
        const unsigned first = length == 2 ? 0 : length == 3 ? 4 : NUKE_LONG_MATCH_NIBBLE;
        const unsigned last = length == 2 ? 3 : length == 3 ? 9 : 15;
        unsigned n = first;
        while (n < last && offset - NUKE_MATCH_CLASSES[n].offsetBase >= (1u << NUKE_MATCH_CLASSES[n].offsetBits)) ++n;
        return n;
    }

    void Bit(Slot& s, unsigned bit) {
        if (s.left == 0) {
            s.at = words_.size();
            words_.resize(s.at + 2);
            s.left = 16;
        }
        --s.left;
        if (bit) words_[s.at + (s.left < 8 ? 1 : 0)] |= static_cast<uint8_t>(1u << (s.left & 7));
    }
    void Bits(Slot& s, size_t value, unsigned n) {
        while (n-- > 0) Bit(s, (value >> n) & 1);
    }
    void Nibble(unsigned value) {
        if (nibbles_.left == 0) {
            nibbles_.at = words_.size();
            words_.resize(nibbles_.at + 4);
            nibbles_.left = 8;
        }
        const unsigned i = 8 - nibbles_.left--;
        words_[nibbles_.at + 3 - i / 2] |= static_cast<uint8_t>(value << (i % 2 * 4));
    }

    std::vector<uint8_t> words_;
    std::vector<uint8_t> literals_;
    Slot flags_;
    Slot counts_;
    Slot offsets_;
    Slot nibbles_;
    bool afterLiterals_ = false;
};

}  // namespace

std::vector<uint8_t> PackNukeChunk(std::span<const uint8_t> output, size_t regionStart, size_t regionLength) {
    if (regionStart > output.size() || regionLength > output.size() - regionStart)
        throw std::out_of_range("PackNukeChunk: region outside the output");
    ChunkWriter writer;
    // The decoder stops only after literals, so even an empty region needs one.
    if (regionLength == 0) {
        const uint8_t filler = 0;
        writer.Literals({&filler, 1});
        return std::move(writer).Finish();
    }
    const size_t end = regionStart + regionLength;
    const std::span<const uint8_t> src = output.first(end);
    MatchFinder finder(src, regionStart - std::min<size_t>(regionStart, NUKE_MAX_OFFSET));
    size_t literalStart = regionStart;
    size_t pos = regionStart;
    auto pairLimit = [&](size_t p) { return p > literalStart ? kMaxOffset2InLiterals : kMaxOffset2; };
    while (pos < end) {
        // Matches never take the last byte: the chunk must end with a literal.
        const Match m = finder.Find(pos, end - 1 - pos, pairLimit(pos));
        if (m.length == 0) {
            ++pos;
            continue;
        }
        if (m.length < kNiceLength && pos + 1 < end) {
            const Match next = finder.Find(pos + 1, end - 2 - pos, kMaxOffset2InLiterals);
            if (next.length > m.length) {
                ++pos;
                continue;
            }
        }
        if (pos > literalStart) writer.Literals(src.subspan(literalStart, pos - literalStart));
        writer.Match(m.length, m.offset);
        pos += m.length;
        literalStart = pos;
    }
    writer.Literals(src.subspan(literalStart, end - literalStart));
    return std::move(writer).Finish();
}

}  // namespace yafa

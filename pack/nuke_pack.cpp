#include "pack/nuke_pack.h"

#include <algorithm>
#include <stdexcept>

#include "pack/match_finder.h"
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
    lz::MatchFinder finder(src, regionStart - std::min<size_t>(regionStart, NUKE_MAX_OFFSET),
                           {.maxDistance = NUKE_MAX_OFFSET,
                            .chainDepth = kChainDepth,
                            .niceLength = kNiceLength,
                            .pairs = true});
    size_t literalStart = regionStart;
    auto find = [&](size_t pos) {
        lz::Match best;
        // Matches never take the last byte: the chunk must end with a literal.
        const size_t limit = end - 1 - pos;
        finder.Search(pos, limit, best, [](lz::Match& b, size_t length, size_t distance) {
            if (length == 3 && distance > kMaxOffset3) return;
            if (length >= 3 && length > b.length) b = {length, distance};
        });
        if (best.length == 0 && limit >= 2) {
            const size_t distance = finder.PairDistance(pos);
            if (distance != 0 && distance <= (pos > literalStart ? kMaxOffset2InLiterals : kMaxOffset2))
                best = {2, distance};
        }
        return best;
    };
    lz::ParseLazily(regionStart, end, kNiceLength, find, [](size_t) {}, [&](size_t pos, const lz::Match& m) {
        if (pos > literalStart) writer.Literals(src.subspan(literalStart, pos - literalStart));
        writer.Match(m.length, static_cast<uint32_t>(m.distance));
        literalStart = pos + m.length;
    });
    writer.Literals(src.subspan(literalStart, end - literalStart));
    return std::move(writer).Finish();
}

}  // namespace yafa

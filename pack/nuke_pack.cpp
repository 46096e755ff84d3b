#include "pack/nuke_pack.h"

#include <algorithm>
#include <stdexcept>

#include "pack/cost_parser.h"
#include "unpack/nuke_format.h"

namespace yafa {
namespace {

constexpr unsigned kChainDepth = 128;
// Matches this long are taken without weighing their shorter forms.
constexpr size_t kNiceLength = 512;

// The nibble of the narrowest class that holds a match; 16 when none does.
unsigned NibbleFor(size_t length, size_t offset) {
    const unsigned first = length == 2 ? 0 : length == 3 ? 4 : NUKE_LONG_MATCH_NIBBLE;
    const unsigned last = length == 2 ? 4 : length == 3 ? 10 : 16;
    unsigned n = first;
    for (; n < last; ++n) {
        if (offset - NUKE_MATCH_CLASSES[n].offsetBase < (size_t{1} << NUKE_MATCH_CLASSES[n].offsetBits)) break;
    }
    return n < last ? n : 16;
}

// NUKE costs. After a match the next token starts with a flag (1 for a
// match, 0 for literals); after literals a match follows without one. A
// group of literals costs two flags and 8 bits a literal, and from two
// literals on run codes of 2 bits that add 3, 3, ... and end with one that
// adds 2 to 4: the second literal and then every third adds a code. So the
// states are "after a match" and the group's length modulo 3.
class NukeModel {
public:
    static constexpr unsigned kStates = 4;
    static constexpr unsigned kStartState = 0;  // the first token takes a flag too
    static constexpr unsigned kMatchState = 0;

    NukeModel(lz::MatchFinder& finder, size_t end) : finder_(finder), end_(end) {}

    // The decoder stops only after literals.
    static bool Final(unsigned state) { return state != kMatchState; }

    // State 1 + (group length mod 3): 1 for lengths 1, 4, 7, ...
    template <class Relax>
    static void Literals(size_t, unsigned state, Relax relax) {
        if (state == kMatchState) return relax(1, 1, 10, 0, 0);
        const unsigned next = state == 3 ? 1 : state + 1;
        relax(1, next, state == 1 ? 10 : 8, 0, 0);
    }

    static uint32_t MatchBits(unsigned state, size_t length, size_t distance) {
        const unsigned nibble = NibbleFor(length, distance);
        if (nibble == 16) return lz::kNoCost;
        uint32_t bits = (state == kMatchState ? 1 : 0) + 4 + NUKE_MATCH_CLASSES[nibble].offsetBits;
        if (length >= 4) bits += 2;
        if (length >= 7) bits += 4 * static_cast<uint32_t>((length - 6 + 14) / 15);
        return bits;
    }

    static size_t Shortest() { return 2; }
    // Extension nibbles add up to 15 bytes each.
    static size_t ClassEnd(size_t length) { return length < 7 ? length : 6 + (length - 6 + 14) / 15 * 15; }

    // Matches never take the last byte: the chunk must end with a literal.
    void Matches(size_t pos, size_t limit, std::vector<lz::Match>& out) {
        finder_.ImprovingWithPairs(pos, std::min(limit, end_ - 1 - pos), out);
    }

private:
    lz::MatchFinder& finder_;
    size_t end_;
};

}  // namespace

void NukeChunkWriter::Literals(std::span<const uint8_t> bytes) {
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

void NukeChunkWriter::Match(size_t length, uint32_t offset) {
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

std::vector<uint8_t> NukeChunkWriter::Finish() && {
    std::vector<uint8_t> chunk = std::move(words_);
    chunk.insert(chunk.end(), literals_.rbegin(), literals_.rend());
    return chunk;
}

void NukeChunkWriter::Bit(Slot& s, unsigned bit) {
    if (s.left == 0) {
        s.at = words_.size();
        words_.resize(s.at + 2);
        s.left = 16;
    }
    --s.left;
    if (bit) words_[s.at + (s.left < 8 ? 1 : 0)] |= static_cast<uint8_t>(1u << (s.left & 7));
}

void NukeChunkWriter::Bits(Slot& s, size_t value, unsigned n) {
    while (n-- > 0) Bit(s, (value >> n) & 1);
}

void NukeChunkWriter::Nibble(unsigned value) {
    if (nibbles_.left == 0) {
        nibbles_.at = words_.size();
        words_.resize(nibbles_.at + 4);
        nibbles_.left = 8;
    }
    const unsigned i = 8 - nibbles_.left--;
    words_[nibbles_.at + 3 - i / 2] |= static_cast<uint8_t>(value << (i % 2 * 4));
}

std::vector<uint8_t> PackNukeChunk(std::span<const uint8_t> output, size_t regionStart, size_t regionLength) {
    if (regionStart > output.size() || regionLength > output.size() - regionStart)
        throw std::out_of_range("PackNukeChunk: region outside the output");
    NukeChunkWriter writer;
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
                            .pairs = true,
                            .skipRuns = true});
    NukeModel model(finder, end);
    size_t pos = regionStart;
    size_t literalStart = regionStart;
    for (const lz::Step& step : lz::ParseByCost(regionStart, end, model, kNiceLength)) {
        if (step.distance != 0) {
            if (pos > literalStart) writer.Literals(src.subspan(literalStart, pos - literalStart));
            writer.Match(step.length, step.distance);
            literalStart = pos + step.length;
        }
        pos += step.length;
    }
    writer.Literals(src.subspan(literalStart, end - literalStart));
    return std::move(writer).Finish();
}

}  // namespace yafa

#include "pack/fast_pack.h"

#include <utility>

#include "pack/match_finder.h"

namespace yafa {
namespace {

constexpr size_t kShortestMatch = 3;
constexpr size_t kLongestMatch = 18;
constexpr size_t kLargestOffset = 4095;
constexpr size_t kFlagsPerControl = 16;
constexpr unsigned kChainDepth = 48;

// Collects tokens into the two streams: literals upwards, and control and
// match words in the order the decoder takes them.
class Streams {
public:
    void Literal(uint8_t byte) {
        Flag(false);
        literals_.push_back(byte);
    }
    void Copy(const lz::Match& m) {
        Flag(true);
        words_.push_back(static_cast<uint16_t>(m.distance << 4 | (kLongestMatch - m.length)));
    }

    std::vector<uint8_t> Finish() {
        // The decoder obeys all 16 flags: an empty region still needs one
        // control word, and the last one's unused flags take zero literals.
        if (words_.empty()) Literal(0);
        while (flagsLeft_ != 0) Literal(0);
        std::vector<uint8_t> chunk = std::move(literals_);
        // The first word taken lies at the chunk's end.
        for (size_t i = words_.size(); i-- > 0;) {
            chunk.push_back(static_cast<uint8_t>(words_[i] >> 8));
            chunk.push_back(static_cast<uint8_t>(words_[i]));
        }
        return chunk;
    }

private:
    void Flag(bool match) {
        if (flagsLeft_ == 0) {
            control_ = words_.size();
            words_.push_back(0);
            flagsLeft_ = kFlagsPerControl;
        }
        --flagsLeft_;
        if (match) words_[control_] = static_cast<uint16_t>(words_[control_] | 1u << flagsLeft_);
    }

    std::vector<uint8_t> literals_;
    std::vector<uint16_t> words_;
    size_t control_ = 0;
    size_t flagsLeft_ = 0;
};

}  // namespace

std::vector<uint8_t> PackFastChunk(std::span<const uint8_t> output, size_t regionStart, size_t regionLength) {
    const size_t end = regionStart + regionLength;
    const size_t first = regionStart > kLargestOffset ? regionStart - kLargestOffset : 0;
    lz::MatchFinder finder(output.first(end), first,
                           {.maxDistance = kLargestOffset,
                            .shortest = kShortestMatch,
                            .longest = kLongestMatch,
                            .chainDepth = kChainDepth});
    Streams streams;
    lz::ParseLazily(
        regionStart, end, kLongestMatch, [&](size_t pos) { return finder.Longest(pos); },
        [&](size_t pos) { streams.Literal(output[pos]); }, [&](size_t, const lz::Match& m) { streams.Copy(m); });
    return streams.Finish();
}

}  // namespace yafa

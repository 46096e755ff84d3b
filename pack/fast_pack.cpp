#include "pack/fast_pack.h"

#include <cstdint>
#include <utility>

#include "pack/cost_parser.h"

namespace yafa {
namespace {

constexpr size_t kShortestMatch = 3;
constexpr size_t kLongestMatch = 18;
constexpr size_t kLargestOffset = 4095;
constexpr size_t kFlagsPerControl = 16;
constexpr unsigned kChainDepth = 128;
constexpr uint32_t kLiteralBits = 9;  // its flag and its byte
constexpr uint32_t kMatchBits = 17;   // its flag and its word

// Collects tokens into the two streams: literals upwards, and control and
// match words in the order the decoder takes them.
class Streams {
public:
    void Literal(uint8_t byte) {
        Flag(false);
        literals_.push_back(byte);
    }
    void Copy(size_t length, size_t distance) {
        Flag(true);
        words_.push_back(static_cast<uint16_t>(distance << 4 | (kLongestMatch - length)));
    }

    std::vector<uint8_t> Finish() {
        // The decoder obeys all 16 flags: an empty region still needs one
        // control word. The last one's unused flags are literals that the
        // decoder writes into the margin; each has a zero byte of its own, so
        // that no literal is taken from past the meeting point of the streams.
        if (words_.empty()) Literal(0);
        while (flagsLeft_ > 0) Literal(0);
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

// FAST costs: every token is a flag and a byte or a word.
class FastModel : public lz::StatelessModel {
public:
    explicit FastModel(lz::MatchFinder& finder) : finder_(finder) {}
    template <class Relax>
    static void Literals(size_t, unsigned, Relax relax) {
        relax(1, 0, kLiteralBits, 0, 0);
    }
    static uint32_t MatchBits(unsigned, size_t, size_t) { return kMatchBits; }
    static size_t Shortest() { return kShortestMatch; }
    static size_t ClassEnd(size_t length) { return length; }
    void Matches(size_t pos, size_t limit, std::vector<lz::Match>& out) {
        finder_.Improving(pos, limit, kShortestMatch, out);
    }

private:
    lz::MatchFinder& finder_;
};

}  // namespace

std::vector<uint8_t> PackFastChunk(std::span<const uint8_t> output, size_t regionStart, size_t regionLength) {
    const size_t end = regionStart + regionLength;
    const size_t first = regionStart > kLargestOffset ? regionStart - kLargestOffset : 0;
    lz::MatchFinder finder(output.first(end), first,
                           {.maxDistance = kLargestOffset,
                            .longest = kLongestMatch,
                            .chainDepth = kChainDepth,
                            .skipRuns = true});
    FastModel model(finder);
    Streams streams;
    size_t pos = regionStart;
    // Matches end at 18 bytes, so every length of every one is weighed.
    for (const lz::Step& step : lz::ParseByCost(regionStart, end, model, SIZE_MAX)) {
        if (step.distance == 0) {
            streams.Literal(output[pos]);
        } else {
            streams.Copy(step.length, step.distance);
        }
        pos += step.length;
    }
    return streams.Finish();
}

}  // namespace yafa

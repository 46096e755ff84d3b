#include "unpack/fast_pack.h"

#include <algorithm>

namespace yafa {
namespace {

constexpr size_t kShortestMatch = 3;
constexpr size_t kLongestMatch = 18;
constexpr size_t kLargestOffset = 4095;
constexpr size_t kFlagsPerControl = 16;
constexpr int kHashBits = 15;
constexpr int kChainDepth = 48;
constexpr int32_t kNone = -1;

struct Match {
    size_t length = 0;
    size_t offset = 0;
};

// Longest earlier occurrence of the bytes at each position, through chains
// of equal 3-byte hashes; positions are inserted in order as the search
// moves forward.
class MatchFinder {
public:
    MatchFinder(std::span<const uint8_t> bytes, size_t first, size_t end)
        : bytes_(bytes), first_(first), end_(end), head_(size_t{1} << kHashBits, kNone), prev_(end - first, kNone),
          next_(first) {}

    Match Find(size_t pos) {
        InsertUpTo(pos);
        Match best;
        const size_t limit = std::min(kLongestMatch, end_ - pos);
        if (limit < kShortestMatch) return best;
        int32_t candidate = head_[Hash(pos)];
        for (int depth = 0; candidate != kNone && depth < kChainDepth; ++depth) {
            const auto at = static_cast<size_t>(candidate);
            if (pos - at > kLargestOffset) break;
            if (best.length == 0 || bytes_[at + best.length] == bytes_[pos + best.length]) {
                size_t n = 0;
                while (n < limit && bytes_[at + n] == bytes_[pos + n]) ++n;
                if (n > best.length) {
                    best = {n, pos - at};
                    if (n == limit) break;
                }
            }
            candidate = prev_[at - first_];
        }
        if (best.length < kShortestMatch) best = {};
        return best;
    }

private:
    uint32_t Hash(size_t pos) const {
        const uint32_t v = uint32_t{bytes_[pos]} << 16 | uint32_t{bytes_[pos + 1]} << 8 | bytes_[pos + 2];
        return (v * 2654435761u) >> (32 - kHashBits);
    }
    void InsertUpTo(size_t pos) {
        for (; next_ < pos; ++next_) {
            if (next_ + kShortestMatch > end_) continue;
            const uint32_t h = Hash(next_);
            prev_[next_ - first_] = head_[h];
            head_[h] = static_cast<int32_t>(next_);
        }
    }

    std::span<const uint8_t> bytes_;
    size_t first_;
    size_t end_;
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
    size_t next_;
};

// Collects tokens into the two streams: literals upwards, and control and
// match words in the order the decoder takes them.
class Streams {
public:
    void Literal(uint8_t byte) {
        Flag(false);
        literals_.push_back(byte);
    }
    void Copy(const Match& m) {
        Flag(true);
        words_.push_back(static_cast<uint16_t>(m.offset << 4 | (kLongestMatch - m.length)));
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
    MatchFinder finder(output, first, end);
    Streams streams;
    size_t pos = regionStart;
    Match here = finder.Find(pos);
    while (pos < end) {
        if (here.length < kShortestMatch) {
            streams.Literal(output[pos]);
            ++pos;
            if (pos < end) here = finder.Find(pos);
            continue;
        }
        // One step of lazy matching: a longer match just ahead wins over this one.
        const Match next = pos + 1 < end && here.length < kLongestMatch ? finder.Find(pos + 1) : Match{};
        if (next.length > here.length) {
            streams.Literal(output[pos]);
            ++pos;
            here = next;
            continue;
        }
        streams.Copy(here);
        pos += here.length;
        if (pos < end) here = finder.Find(pos);
    }
    return streams.Finish();
}

}  // namespace yafa

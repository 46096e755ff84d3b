// Match search for the LZ packers: hash chains over 3-byte prefixes, filled
// as the search moves forward.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

namespace yafa::lz {

struct MatchFinderSettings {
    size_t maxDistance = 0;        // the farthest back a match may copy from
    size_t longest = SIZE_MAX;     // no match is measured beyond this
    unsigned chainDepth = 48;      // candidates tried per position
    size_t niceLength = SIZE_MAX;  // a best match this long ends the search
    bool pairs = false;  // also keep the last place of every byte pair, for 2-byte matches
    // In a run of one byte, try of each earlier run of it only its nearest
    // place and the one that can match beyond the run (see Search).
    bool skipRuns = false;
};

struct Match {
    size_t length = 0;  // 0: none
    size_t distance = 0;
};

// Finds matches at ascending positions of bytes (a position may be asked for
// again) that copy from positions no lower than first.
class MatchFinder {
public:
    MatchFinder(std::span<const uint8_t> bytes, size_t first, const MatchFinderSettings& settings)
        : bytes_(bytes), first_(first), next_(first), settings_(settings) {
        if (bytes.size() - first >= kNone) throw std::length_error("MatchFinder: window too large");
        // A table about twice the window, so that small frames clear little.
        while (hashBits_ < kMostHashBits && (size_t{1} << hashBits_) < 2 * (bytes.size() - first)) ++hashBits_;
        head_.assign(size_t{1} << hashBits_, kNone);
        prev_.assign(bytes.size() - first, kNone);
        if (settings.pairs) lastPair_.assign(size_t{1} << 16, kNone);
        if (settings.skipRuns) FindRuns();
    }

    // Collects at pos the matches that are longer than every nearer one,
    // nearest first (so lengths and distances both grow), each the nearest of
    // its length, of shortest to limit bytes.
    void Improving(size_t pos, size_t limit, size_t shortest, std::vector<Match>& out) {
        out.clear();
        Match best;
        best.length = shortest - 1;
        Search(pos, limit, best, [&out](Match& b, size_t length, size_t distance) {
            if (length <= b.length) return;
            b = {length, distance};
            out.push_back(b);
        });
    }

    // Improving from 3 bytes on, led by the nearest 2-byte match where that
    // is nearer than all of them. Needs settings.pairs.
    void ImprovingWithPairs(size_t pos, size_t limit, std::vector<Match>& out) {
        if (limit < 2) {
            out.clear();
            return;
        }
        Improving(pos, limit, 3, out);
        const size_t pair = PairDistance(pos);
        if (pair != 0 && (out.empty() || pair < out.front().distance)) out.insert(out.begin(), {2, pair});
    }

    // Walks the chain at pos and offers take(best, length, distance) every
    // candidate that could be longer than best, with its length measured up
    // to limit (and settings.longest, and the end of bytes); take decides
    // whether it becomes best. best may start with a match found elsewhere.
    template <class Best, class Take>
    void Search(size_t pos, size_t limit, Best& best, Take take) {
        InsertUpTo(pos);
        limit = std::min({limit, settings_.longest, bytes_.size() - pos});
        if (limit < 3) return;
        // In a run of one byte the chain holds a row of neighbours for every
        // earlier run of it. Beyond the nearest of them, which is offered for
        // its short distance, only the one whose run ends as many bytes on
        // as pos's does can match beyond it; the walk offers that one and
        // steps past the row (in pos's own run, the place next to pos is all).
        const size_t run = settings_.skipRuns ? RunEnd(pos) - pos : 0;
        uint32_t c = head_[Hash(pos)];
        for (unsigned depth = 0; c != kNone && depth < settings_.chainDepth; ++depth) {
            size_t from = first_ + c;
            c = prev_[c];
            if (run >= 3 && bytes_[from] == bytes_[pos] && RunEnd(from) >= from + 3) {
                const size_t start = first_ + runStart_[from - first_];
                const size_t end = RunEnd(from);
                c = prev_[start - first_];
                if (end > pos) {
                    from = pos - 1;
                } else if (!Offer(from, pos, limit, best, take)) {
                    break;
                } else {
                    from = end - std::min(run, end - start);
                }
            }
            if (!Offer(from, pos, limit, best, take)) break;
        }
    }

    // How far back the nearest earlier place of the byte pair at pos lies,
    // or 0 when there is none within settings.maxDistance. Needs
    // settings.pairs and two bytes at pos.
    size_t PairDistance(size_t pos) {
        InsertUpTo(pos);
        const uint32_t c = lastPair_[Pair(pos)];
        if (c == kNone || pos - (first_ + c) > settings_.maxDistance) return 0;
        return pos - (first_ + c);
    }

    // How many bytes from `from` on equal those from pos on, up to limit;
    // eight at a time, the first difference found from the lowest one.
    size_t Length(size_t from, size_t pos, size_t limit) const {
        const uint8_t* a = bytes_.data() + from;
        const uint8_t* b = bytes_.data() + pos;
        size_t n = 0;
        for (; n + 8 <= limit; n += 8) {
            uint64_t x = 0;
            uint64_t y = 0;
            std::memcpy(&x, a + n, 8);
            std::memcpy(&y, b + n, 8);
            if (x != y) {
                const uint64_t diff = x ^ y;
                const int bit = std::endian::native == std::endian::little ? std::countr_zero(diff)
                                                                            : std::countl_zero(diff);
                return n + size_t(bit) / 8;
            }
        }
        while (n < limit && a[n] == b[n]) ++n;
        return n;
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Offers the candidate at from unless it cannot be longer than best;
    // false when the search is over.
    template <class Best, class Take>
    bool Offer(size_t from, size_t pos, size_t limit, Best& best, Take& take) {
        if (pos - from > settings_.maxDistance || best.length >= limit) return false;
        // Only a candidate that agrees at best's length can be longer.
        if (bytes_[from + best.length] == bytes_[pos + best.length]) take(best, Length(from, pos, limit), pos - from);
        return best.length < settings_.niceLength;
    }
    static constexpr unsigned kMostHashBits = 16;

    uint32_t Hash(size_t pos) const {
        const uint32_t v = uint32_t{bytes_[pos]} << 16 | uint32_t{bytes_[pos + 1]} << 8 | bytes_[pos + 2];
        return (v * 2654435761u) >> (32 - hashBits_);
    }
    uint32_t Pair(size_t pos) const { return uint32_t{bytes_[pos]} << 8 | bytes_[pos + 1]; }
    // Where the run of equal bytes through pos ends.
    size_t RunEnd(size_t pos) const { return first_ + runEnd_[pos - first_]; }

    void FindRuns() {
        const size_t n = bytes_.size() - first_;
        runStart_.resize(n);
        runEnd_.resize(n);
        for (size_t i = 0; i < n; ++i) {
            runStart_[i] = i > 0 && bytes_[first_ + i - 1] == bytes_[first_ + i] ? runStart_[i - 1] : uint32_t(i);
        }
        for (size_t i = n; i-- > 0;) {
            runEnd_[i] = i + 1 < n && bytes_[first_ + i + 1] == bytes_[first_ + i] ? runEnd_[i + 1] : uint32_t(i + 1);
        }
    }

    void InsertUpTo(size_t pos) {
        for (; next_ < pos; ++next_) {
            const auto at = static_cast<uint32_t>(next_ - first_);
            if (next_ + 3 <= bytes_.size()) {
                uint32_t& h = head_[Hash(next_)];
                prev_[at] = h;
                h = at;
            }
            if (settings_.pairs && next_ + 2 <= bytes_.size()) lastPair_[Pair(next_)] = at;
        }
    }

    std::span<const uint8_t> bytes_;
    size_t first_;
    size_t next_;
    MatchFinderSettings settings_;
    unsigned hashBits_ = 8;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> prev_;
    std::vector<uint32_t> lastPair_;
    // Each position's run of equal bytes, relative to first.
    std::vector<uint32_t> runStart_;
    std::vector<uint32_t> runEnd_;
};

}  // namespace yafa::lz

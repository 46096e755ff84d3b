#include "pack/s404_pack.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "pack/cost_parser.h"

namespace yafa {
namespace {

// The decoder rebuilds a frame from its last byte down, and a match copies
// from bytes above the one being written. Packing the reversed frame turns
// this into plain LZ77: a match at position i copies from i - distance, with
// distance = offset value + 1.

constexpr uint32_t kFarBase = 544;
constexpr uint32_t kNearBase = 32;
constexpr size_t kMinRun = 14;
constexpr size_t kMaxRun = 45;
constexpr size_t kLongBase = 23;
constexpr size_t kFirstExtension = kLongBase + 255;
constexpr unsigned kChainDepth = 256;
// A match this long is taken without weighing its shorter forms.
constexpr size_t kNiceLength = 1024;
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kRunBits = 13;  // before the run's bytes
constexpr uint8_t kRunKind = 1;

enum class OffsetClass { Short, Near, Far };

OffsetClass ClassOf(uint32_t v) {
    if (v < kNearBase) return OffsetClass::Short;
    if (v < kFarBase) return OffsetClass::Near;
    return OffsetClass::Far;
}

size_t Extensions(size_t length) { return length < kFirstExtension ? 0 : (length - kFirstExtension) / 255 + 1; }

// Bits that a match of this length and offset value costs.
int64_t MatchCost(size_t length, uint32_t v, unsigned o) {
    const OffsetClass c = ClassOf(v);
    const int64_t oi = o;
    auto pick = [c](int64_t s, int64_t n, int64_t f) {
        return c == OffsetClass::Short ? s : c == OffsetClass::Near ? n : f;
    };
    if (length <= 3) return 9 + pick(1, 5, oi - 5);
    if (length <= 7) return 9 + pick(3, 7, oi - 3);
    if (length < kLongBase) return 9 + pick(6, 10, oi);
    return 9 + 3 + 8 * static_cast<int64_t>(Extensions(length)) + 7 + pick(0, 4, oi - 6);
}

// Bits in reading order, first read first, packed into 16-bit words.
class BitSink {
public:
    // n from 0 to 16.
    void Put(uint32_t value, unsigned n) {
        acc_ = (acc_ << n) | (value & ((1u << n) - 1));
        fill_ += n;
        total_ += n;
        if (fill_ >= 16) {
            fill_ -= 16;
            words_.push_back(static_cast<uint16_t>(acc_ >> fill_));
            acc_ &= (1u << fill_) - 1;
        }
    }

    size_t total() const { return total_; }

    // Pads the last word with zeros; nothing may be put afterwards.
    void Finish() {
        if (fill_ > 0) words_.push_back(static_cast<uint16_t>(acc_ << (16 - fill_)));
        fill_ = 0;
        acc_ = 0;
    }

    // After Finish: the 16 bits from bit q on, zeros past the end.
    uint16_t At(size_t q) const {
        const size_t w = q / 16;
        const uint32_t hi = w < words_.size() ? words_[w] : 0;
        const uint32_t lo = w + 1 < words_.size() ? words_[w + 1] : 0;
        return static_cast<uint16_t>(((hi << 16 | lo) << (q % 16)) >> 16);
    }

private:
    std::vector<uint16_t> words_;
    uint32_t acc_ = 0;
    unsigned fill_ = 0;
    size_t total_ = 0;
};

// An offset value split into the high bits that its token carries and the
// low bits that follow it.
struct SplitOffset {
    OffsetClass c;
    uint32_t high;
    uint32_t low;
    unsigned lowBits;
};

// The token carries farHigh bits of a far offset's o bits, nearHigh of a near
// offset's 9 and shortHigh of a short offset's 5.
SplitOffset Split(uint32_t v, unsigned o, unsigned farHigh, unsigned nearHigh, unsigned shortHigh) {
    const OffsetClass c = ClassOf(v);
    uint32_t u = v;
    unsigned lowBits = 5 - shortHigh;
    if (c == OffsetClass::Far) {
        u = v - kFarBase;
        lowBits = o - farHigh;
    } else if (c == OffsetClass::Near) {
        u = v - kNearBase;
        lowBits = 9 - nearHigh;
    }
    return {c, u >> lowBits, u & ((1u << lowBits) - 1), lowBits};
}

// S404 costs: a literal is 9 bits, a run of 14 to 45 literals 13 bits and
// its bytes, a match what MatchCost says.
class S404Model : public lz::StatelessModel {
public:
    S404Model(lz::MatchFinder& finder, unsigned o) : finder_(finder), o_(o) {}
    template <class Relax>
    static void Literals(size_t, unsigned, Relax relax) {
        relax(1, 0, kLiteralBits, 0, 0);
        for (size_t run = kMinRun; run <= kMaxRun; ++run)
            relax(run, 0, kRunBits + 8 * static_cast<uint32_t>(run), 0, kRunKind);
    }
    uint32_t MatchBits(unsigned, size_t length, size_t distance) const {
        return static_cast<uint32_t>(MatchCost(length, static_cast<uint32_t>(distance - 1), o_));
    }
    static size_t Shortest() { return 2; }
    // Long matches: 23 to 277 bytes, then 255 more for each extension byte.
    static size_t ClassEnd(size_t length) {
        return length < kLongBase ? length : kFirstExtension - 1 + 255 * Extensions(length);
    }
    void Matches(size_t pos, size_t limit, std::vector<lz::Match>& out) {
        finder_.ImprovingWithPairs(pos, limit, out);
    }

private:
    lz::MatchFinder& finder_;
    unsigned o_;
};

class Packer {
public:
    Packer(std::span<const uint8_t> frame, unsigned o)
        : r_(frame.rbegin(), frame.rend()),
          o_(o),
          finder_(r_, 0,
                  {.maxDistance = std::min<size_t>(65536, kFarBase + (size_t{1} << o)),
                   .chainDepth = kChainDepth,
                   .niceLength = kNiceLength,
                   .pairs = true,
                   .skipRuns = true}) {}

    std::vector<lz::Step> Parse() {
        S404Model model(finder_, o_);
        return lz::ParseByCost(0, r_.size(), model, kNiceLength);
    }

    void Encode(const std::vector<lz::Step>& steps) {
        size_t pos = 0;
        for (const lz::Step& step : steps) {
            if (step.distance != 0) {
                PutMatch(step.length, step.distance - 1);
            } else if (step.kind == kRunKind) {
                PutRun(pos, step.length);
            } else {
                bits_.Put(r_[pos], 9);
            }
            pos += step.length;
        }
    }

    BitSink& bits() { return bits_; }

private:
    void PutRun(size_t start, size_t count) {
        const auto r = static_cast<uint32_t>(count - kMinRun);
        bits_.Put(318 | r >> 4, 9);
        bits_.Put(r, 4);
        for (size_t k = 0; k < count; ++k) bits_.Put(r_[start + k], 8);
    }

    void PutMatch(size_t length, uint32_t v) {
        SplitOffset s{};
        if (length <= 3) {
            s = Split(v, o_, 5, 4, 4);
            const uint32_t kind = s.c == OffsetClass::Far ? 32 : s.c == OffsetClass::Short ? 16 : 0;
            bits_.Put(384 | static_cast<uint32_t>(length - 2) << 6 | kind | s.high, 9);
        } else if (length <= 7) {
            s = Split(v, o_, 3, 2, 2);
            const uint32_t kind = s.c == OffsetClass::Far ? 8 : s.c == OffsetClass::Short ? 4 : 0;
            bits_.Put(320 | static_cast<uint32_t>(length - 4) << 4 | kind | s.high, 9);
        } else if (length < kLongBase) {
            s = Split(v, o_, 0, 5, 5);
            const uint32_t x = 288 | static_cast<uint32_t>(length - 8) << 1;
            if (s.c == OffsetClass::Far) {
                bits_.Put(x | 1, 9);
            } else {
                bits_.Put(x, 9);
                bits_.Put((s.c == OffsetClass::Short ? 32 : 0) | s.high, 6);
            }
        } else {
            const size_t n = std::min<size_t>(length - kLongBase, 255);
            bits_.Put(256 | static_cast<uint32_t>(n >> 3), 9);
            bits_.Put(static_cast<uint32_t>(n), 3);
            if (n == 255) {
                size_t rest = length - kFirstExtension;
                for (; rest >= 255; rest -= 255) bits_.Put(255, 8);
                bits_.Put(static_cast<uint32_t>(rest), 8);
            }
            s = Split(v, o_, 6, 5, 5);
            const uint32_t kind = s.c == OffsetClass::Far ? 64 : s.c == OffsetClass::Short ? 32 : 0;
            bits_.Put(kind | s.high, 7);
        }
        bits_.Put(s.low, s.lowBits);
    }

    std::vector<uint8_t> r_;
    unsigned o_;
    lz::MatchFinder finder_;
    BitSink bits_;
};

uint64_t StepBits(const lz::Step& step, unsigned o) {
    if (step.distance != 0) return uint64_t(MatchCost(step.length, step.distance - 1, o));
    return step.kind == kRunKind ? kRunBits + 8 * uint64_t{step.length} : kLiteralBits;
}

uint64_t TotalBits(const std::vector<lz::Step>& steps, unsigned o) {
    uint64_t bits = 0;
    for (const lz::Step& step : steps) bits += StepBits(step, o);
    return bits;
}

// A narrower far width saves a bit for every far match it still reaches, a
// step at a time, and loses what the matches it cannot reach saved over
// literals (at worst). The width of the greatest such gain in a parse made
// with width o, or o when none gains.
unsigned NarrowerWidth(const std::vector<lz::Step>& steps, unsigned o) {
    unsigned best = o;
    int64_t bestGain = 0;
    for (unsigned w = 6; w < o; ++w) {
        int64_t gain = 0;
        for (const lz::Step& step : steps) {
            const uint32_t v = step.distance - 1;
            if (step.distance == 0 || ClassOf(v) != OffsetClass::Far) continue;
            if (v - kFarBase < (uint32_t{1} << w)) {
                gain += int64_t(o - w);
            } else {
                gain -= int64_t(kLiteralBits * step.length) - MatchCost(step.length, v, o);
            }
        }
        if (gain > bestGain) {
            bestGain = gain;
            best = w;
        }
    }
    return best;
}

// The narrowest width whose far offsets reach across the whole frame.
unsigned ChooseOffsetBits(size_t size) {
    unsigned o = 6;
    while (o < 16 && kFarBase + (size_t{1} << o) - 1 < size) ++o;
    return o;
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

std::vector<uint8_t> PackS404(std::span<const uint8_t> frame, unsigned offsetBits) {
    if (offsetBits != 0 && (offsetBits < 6 || offsetBits > 16)) throw std::invalid_argument("S404 offset width");
    if (frame.size() >= 0x80000000u) throw std::length_error("S404 frame too large");
    unsigned o = offsetBits != 0 ? offsetBits : ChooseOffsetBits(frame.size());

    // With the width left open, a narrower one that a first parse suggests
    // is parsed too, and the fewer bits win.
    Packer wide(frame, o);
    std::vector<lz::Step> steps = wide.Parse();
    std::optional<Packer> narrow;
    if (offsetBits == 0) {
        const unsigned w = NarrowerWidth(steps, o);
        if (w != o) {
            narrow.emplace(frame, w);
            std::vector<lz::Step> narrowSteps = narrow->Parse();
            if (TotalBits(narrowSteps, w) < TotalBits(steps, o)) {
                steps = std::move(narrowSteps);
                o = w;
            } else {
                narrow.reset();
            }
        }
    }
    Packer& packer = narrow ? *narrow : wide;
    packer.Encode(steps);
    BitSink& bits = packer.bits();
    bits.Finish();

    // The first word holds what does not fill whole words, so no padding bit
    // is ever read; the decoder always has at least one further word.
    const size_t total = bits.total();
    const auto d = static_cast<unsigned>(total % 16);
    const size_t words = std::max<size_t>(1, (total - d) / 16);
    const size_t endOffset = 4 + 2 * words;

    std::vector<uint8_t> stream(endOffset + 2, 0);
    const uint16_t first = d == 0 ? 0 : static_cast<uint16_t>(bits.At(0) & ~((1u << (16 - d)) - 1));
    for (size_t k = 1; k <= words; ++k) {
        const uint16_t w = bits.At(d + 16 * (k - 1));
        const size_t at = endOffset - 4 - 2 * k;
        stream[at] = static_cast<uint8_t>(w >> 8);
        stream[at + 1] = static_cast<uint8_t>(w);
    }
    stream[endOffset - 4] = 0;
    stream[endOffset - 3] = static_cast<uint8_t>(o);
    stream[endOffset - 2] = static_cast<uint8_t>(first >> 8);
    stream[endOffset - 1] = static_cast<uint8_t>(first);
    stream[endOffset + 1] = static_cast<uint8_t>(d);

    std::vector<uint8_t> out = {'S', '4', '0', '4'};
    out.reserve(16 + stream.size());
    PutBE32(out, 0);
    PutBE32(out, static_cast<uint32_t>(frame.size()));
    PutBE32(out, static_cast<uint32_t>(endOffset));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

}  // namespace yafa

#include "encode/ham_exact_coder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "decode/simd.h"
#include "encode/ham_row_coder.h"

namespace yafa::encode {
namespace {

// Costs are kept relative to the cheapest state of the pixel before, so they
// stay below a few times the largest error of one pixel; states no value
// sequence has reached yet (only in a row's first pixels) cost this.
constexpr uint32_t kUnreached = 1u << 30;

// A level's index, or kEntry for "the component of palette entry k".
template <int L>
struct State {
    static constexpr int kEntry = L;
    std::array<int, 3> source;
    int k;
};

// One pixel's errors: per component, each level's and each palette entry's,
// and the least level error.
template <int L>
struct Errors {
    alignas(32) uint32_t level[3][L];
    alignas(32) uint32_t entry[3][L];
    uint32_t least[3];
};

// The messages that lead into one pixel: for each kind of state, the least
// cost of the states of the pixel before from which one value reaches it.
// The level states (every component a level) are reached by a modify of red
// from any state with the same green and blue sources (XR, indexed [g][b]),
// and likewise XG [r][b], XB [r][g]. A state with red from entry k and green
// and blue levels is reached by a modify of green (FRG [b][k]) or of blue
// (FRB [g][k]); FGR, FGB, FBR, FBG likewise. A state with two components
// from entry k is reached by a modify of the third (ZRG, ZRB, ZGB [k]), and
// one with all three by loading k from the cheapest state, which costs 0.
template <int L>
struct Layout {
    static constexpr size_t kSquare = size_t(L) * L;
    static constexpr size_t XR = 0, XG = kSquare, XB = 2 * kSquare;
    static constexpr size_t FRG = 3 * kSquare, FRB = 4 * kSquare, FGR = 5 * kSquare, FGB = 6 * kSquare,
                            FBR = 7 * kSquare, FBG = 8 * kSquare;
    static constexpr size_t ZRG = 9 * kSquare, ZRB = ZRG + L, ZGB = ZRB + L;
    static constexpr size_t kSize = ZGB + L;
};

// out[j] = min over i of (w[i] + m[i][j]).
template <int L>
[[gnu::always_inline]] inline void ColumnMin(const uint32_t* __restrict m, const uint32_t* __restrict w,
                                              uint32_t* __restrict out) {
    for (int j = 0; j < L; ++j) out[j] = w[0] + m[j];
    for (int i = 1; i < L; ++i)
        for (int j = 0; j < L; ++j) out[j] = std::min(out[j], w[i] + m[i * L + j]);
}

// out[i] = min over j of (w[j] + m[i][j]).
template <int L>
[[gnu::always_inline]] inline void RowMin(const uint32_t* __restrict m, const uint32_t* __restrict w,
                                           uint32_t* __restrict out) {
    for (int i = 0; i < L; ++i) {
        uint32_t least = kUnreached * 2;
        for (int j = 0; j < L; ++j) least = std::min(least, w[j] + m[i * L + j]);
        out[i] = least;
    }
}

// out[i][j] = rowW[i] + colW[j] + min(add + m[i][j], colC[j], rowC[i]).
template <int L>
[[gnu::always_inline]] inline void Combine(const uint32_t* __restrict m, uint32_t add, const uint32_t* __restrict rowW,
                                            const uint32_t* __restrict colW, const uint32_t* __restrict rowC,
                                            const uint32_t* __restrict colC, uint32_t* __restrict out) {
    for (int i = 0; i < L; ++i)
        for (int j = 0; j < L; ++j)
            out[i * L + j] = rowW[i] + colW[j] + std::min(std::min(add + m[i * L + j], colC[j]), rowC[i]);
}

template <int L>
[[gnu::always_inline]] inline void Least(const uint32_t* a, const uint32_t* b, uint32_t* out) {
    for (int j = 0; j < L; ++j) out[j] = std::min(a[j], b[j]);
}

// One pixel: the messages into the next pixel from those into this one.
// Returns the cost of the cheapest state of this pixel, which is taken off
// every message.
template <int L>
[[gnu::always_inline]] inline uint32_t StepBody(const uint32_t* __restrict in, uint32_t* __restrict out,
                                                 const Errors<L>& e) {
    using Y = Layout<L>;
    const uint32_t *er = e.level[0], *eg = e.level[1], *eb = e.level[2];
    const uint32_t *pr = e.entry[0], *pg = e.entry[1], *pb = e.entry[2];
    const uint32_t mr = e.least[0], mg = e.least[1], mb = e.least[2];
    alignas(32) uint32_t u[6][L], v[6][L], w[6][L], c[6][L], none[L];
    std::fill_n(none, L, kUnreached * 2);

    // Level states: the least over one component of a sum of separate terms.
    ColumnMin<L>(in + Y::XG, er, u[0]);  // over r of XG[r][b]
    ColumnMin<L>(in + Y::XB, er, u[1]);  // over r of XB[r][g]
    ColumnMin<L>(in + Y::XR, eg, u[2]);  // over g of XR[g][b]
    RowMin<L>(in + Y::XB, eg, u[3]);     // over g of XB[r][g]
    RowMin<L>(in + Y::XR, eb, u[4]);     // over b of XR[g][b]
    RowMin<L>(in + Y::XG, eb, u[5]);     // over b of XG[r][b]
    // States with one component from entry k: over k, and over each level.
    RowMin<L>(in + Y::FRG, pr, v[0]);  // [b]
    RowMin<L>(in + Y::FRB, pr, v[1]);  // [g]
    RowMin<L>(in + Y::FGR, pg, v[2]);  // [b]
    RowMin<L>(in + Y::FGB, pg, v[3]);  // [r]
    RowMin<L>(in + Y::FBR, pb, v[4]);  // [g]
    RowMin<L>(in + Y::FBG, pb, v[5]);  // [r]
    ColumnMin<L>(in + Y::FRB, eg, w[0]);  // over g of FRB[g][k]
    ColumnMin<L>(in + Y::FRG, eb, w[1]);  // over b of FRG[b][k]
    ColumnMin<L>(in + Y::FGB, er, w[2]);
    ColumnMin<L>(in + Y::FGR, eb, w[3]);
    ColumnMin<L>(in + Y::FBG, er, w[4]);
    ColumnMin<L>(in + Y::FBR, eg, w[5]);
    // The states with two components from k join the face messages.
    for (int k = 0; k < L; ++k) {
        c[0][k] = std::min(w[0][k], pg[k] + in[Y::ZRG + size_t(k)]);  // FRG: or from (k, k, b)
        c[1][k] = std::min(w[1][k], pb[k] + in[Y::ZRB + size_t(k)]);  // FRB: or from (k, g, k)
        c[2][k] = std::min(w[2][k], pr[k] + in[Y::ZRG + size_t(k)]);  // FGR
        c[3][k] = std::min(w[3][k], pb[k] + in[Y::ZGB + size_t(k)]);  // FGB
        c[4][k] = std::min(w[4][k], pr[k] + in[Y::ZRB + size_t(k)]);  // FBR
        c[5][k] = std::min(w[5][k], pg[k] + in[Y::ZGB + size_t(k)]);  // FBG
    }
    alignas(32) uint32_t colR[L], rowR[L], colG[L], rowG[L], colB[L], rowB[L];
    Least<L>(u[0], v[0], colR);
    Least<L>(u[1], v[1], rowR);
    Least<L>(u[2], v[2], colG);
    Least<L>(u[3], v[3], rowG);
    Least<L>(u[4], v[4], colB);
    Least<L>(u[5], v[5], rowB);
    Combine<L>(in + Y::XR, mr, eg, eb, rowR, colR, out + Y::XR);
    Combine<L>(in + Y::XG, mg, er, eb, rowG, colG, out + Y::XG);
    Combine<L>(in + Y::XB, mb, er, eg, rowB, colB, out + Y::XB);
    Combine<L>(in + Y::FRG, mg, eb, pr, none, c[0], out + Y::FRG);
    Combine<L>(in + Y::FRB, mb, eg, pr, none, c[1], out + Y::FRB);
    Combine<L>(in + Y::FGR, mr, eb, pg, none, c[2], out + Y::FGR);
    Combine<L>(in + Y::FGB, mb, er, pg, none, c[3], out + Y::FGB);
    Combine<L>(in + Y::FBR, mr, eg, pb, none, c[4], out + Y::FBR);
    Combine<L>(in + Y::FBG, mg, er, pb, none, c[5], out + Y::FBG);
    for (int k = 0; k < L; ++k) {
        out[Y::ZRG + size_t(k)] = pr[k] + pg[k] + std::min(mb + in[Y::ZRG + size_t(k)], pb[k]);
        out[Y::ZRB + size_t(k)] = pr[k] + pb[k] + std::min(mg + in[Y::ZRB + size_t(k)], pg[k]);
        out[Y::ZGB + size_t(k)] = pg[k] + pb[k] + std::min(mr + in[Y::ZGB + size_t(k)], pr[k]);
    }
    uint32_t least = kUnreached * 2;
    for (size_t i = 0; i < Y::kSize; ++i) least = std::min(least, out[i]);
    for (size_t i = 0; i < Y::kSize; ++i) out[i] = std::min(out[i] - least, kUnreached);
    return least;
}

template <int L>
uint32_t StepPlain(const uint32_t* in, uint32_t* out, const Errors<L>& e) {
    return StepBody<L>(in, out, e);
}

#if defined(__x86_64__)
template <int L>
__attribute__((target("avx2"))) uint32_t StepAvx2(const uint32_t* in, uint32_t* out, const Errors<L>& e) {
    return StepBody<L>(in, out, e);
}

// A row of HAM6's messages is one AVX-512 register.
template <int L>
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"))) uint32_t StepAvx512(const uint32_t* in, uint32_t* out,
                                                                                  const Errors<L>& e) {
    return StepBody<L>(in, out, e);
}
#endif

}  // namespace

class HamExactCoder::Search {
public:
    virtual ~Search() = default;
    virtual uint64_t Encode(const uint8_t* rgb, int width, uint8_t* values) = 0;
};

namespace {

template <int L>
class ExactSearch final : public HamExactCoder::Search {
public:
    using Y = Layout<L>;
    using S = State<L>;

    ExactSearch(std::span<const uint32_t> palette, HamExactPath path) {
        for (size_t k = 0; k < size_t(L); ++k) {
            const uint32_t colour = k < palette.size() ? palette[k] & 0xFFFFFFu : 0;
            for (size_t c = 0; c < 3; ++c) entry_[c][k] = int(colour >> (16 - 8 * c) & 0xFF);
        }
        step_ = StepPlain<L>;
#if defined(__x86_64__)
        static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
        const bool avx2 = BestSimd() == Simd::Avx2;
        if (avx512 && (path == HamExactPath::Best || path == HamExactPath::Avx512)) {
            step_ = StepAvx512<L>;
        } else if (avx2 && path != HamExactPath::Plain) {
            step_ = StepAvx2<L>;
        }
#endif
    }

    uint64_t Encode(const uint8_t* rgb, int width, uint8_t* values) override {
        if (width <= 0) return 0;
        const size_t w = size_t(width);
        // Rows longer than a segment keep the messages of every segment's
        // first pixel and work each segment out again on the way back.
        const size_t segment = std::max<size_t>(kSegmentBytes / (Y::kSize * 4), size_t(std::ceil(std::sqrt(double(w)))));
        const bool path = values != nullptr;
        if (path) {
            store_.resize(std::min(w, segment) * Y::kSize);
            checkpoints_.resize((w + segment - 1) / segment * Y::kSize);
            shifts_.resize(w);
        }
        std::vector<uint32_t> a(Y::kSize), b(Y::kSize);
        Start(a.data());
        uint64_t total = 0;
        Errors<L> e;
        for (size_t x = 0; x < w; ++x) {
            if (path) {
                if (x % segment == 0) std::copy(a.begin(), a.end(), &checkpoints_[x / segment * Y::kSize]);
                std::copy(a.begin(), a.end(), &store_[(x % segment) * Y::kSize]);
            }
            ErrorsAt(rgb + 3 * x, e);
            const uint32_t shift = step_(a.data(), b.data(), e);
            if (path) shifts_[x] = shift;
            total += shift;
            a.swap(b);
        }
        if (!path) return total;

        // Back from the cheapest state of the last pixel: a (component,
        // state) query names the message a state was reached by and asks
        // which state of the pixel before gave its value.
        Query query = Cheapest(a.data());
        for (size_t x = w; x-- > 0;) {
            const size_t first = x / segment * segment;
            if (x % segment == segment - 1 && x + 1 < w) Replay(rgb, first, x + 1, segment);
            ErrorsAt(rgb + 3 * x, e);
            const uint32_t* in = &store_[(x - first) * Y::kSize];
            const S state = Resolve(in, e, shifts_[x], query);
            values[x] = Decide(in, state, query);
        }
        return total;
    }

private:
    static constexpr size_t kSegmentBytes = size_t{8} << 20;
    static constexpr int kShift = L == 16 ? 4 : 6;

    struct Query {
        int c;        // the component modified, or -1 for a load from the cheapest state
        S state;      // the state reached; source[c] is what the query asks for
        uint32_t m;   // the message's value
    };

    // Before the first pixel the held colour is black: the level state (0, 0, 0).
    static void Start(uint32_t* in) {
        std::fill_n(in, Y::kSize, kUnreached);
        in[Y::XR] = in[Y::XG] = in[Y::XB] = 0;
    }

    void ErrorsAt(const uint8_t* p, Errors<L>& e) const {
        constexpr int widen = 8 - kShift;
        for (int c = 0; c < 3; ++c) {
            uint32_t least = kUnreached;
            for (int l = 0; l < L; ++l) {
                const int d = (l << widen) - int(p[c]);
                e.level[c][l] = kHamErrorWeights[size_t(c)] * uint32_t(d * d);
                least = std::min(least, e.level[c][l]);
            }
            for (int k = 0; k < L; ++k) {
                const int d = entry_[size_t(c)][size_t(k)] - int(p[c]);
                e.entry[c][k] = kHamErrorWeights[size_t(c)] * uint32_t(d * d);
            }
            e.least[c] = least;
        }
    }

    // The pixels first..end-1 of the row again from their checkpoint, every
    // pixel's messages kept.
    void Replay(const uint8_t* rgb, size_t first, size_t end, size_t segment) {
        std::copy_n(&checkpoints_[first / segment * Y::kSize], Y::kSize, &store_[0]);
        Errors<L> e;
        std::vector<uint32_t> scratch(Y::kSize);
        for (size_t x = first; x + 1 < end; ++x) {
            ErrorsAt(rgb + 3 * x, e);
            step_(&store_[(x - first) * Y::kSize], &store_[(x + 1 - first) * Y::kSize], e);
        }
    }

    // The message by which a modify of component c reaches state s.
    static uint32_t Message(const uint32_t* in, int c, const S& s) {
        const int o1 = c == 0 ? 1 : 0, o2 = c == 2 ? 1 : 2;
        const int a = s.source[size_t(o1)], b = s.source[size_t(o2)];
        const bool pa = a == S::kEntry, pb = b == S::kEntry;
        const size_t k = size_t(s.k);
        static constexpr size_t kLevels[3] = {Y::XR, Y::XG, Y::XB};
        // With one of the others from entry k: [level][k] of the face whose component that is.
        static constexpr size_t kFirstFromK[3] = {Y::FGR, Y::FRG, Y::FRB};   // the first other from k
        static constexpr size_t kSecondFromK[3] = {Y::FBR, Y::FBG, Y::FGB};  // the second other from k
        static constexpr size_t kBoth[3] = {Y::ZGB, Y::ZRB, Y::ZRG};
        if (!pa && !pb) return in[kLevels[c] + size_t(a) * L + size_t(b)];
        if (pa && !pb) return in[kFirstFromK[c] + size_t(b) * L + k];
        if (!pa && pb) return in[kSecondFromK[c] + size_t(a) * L + k];
        return in[kBoth[c] + k];
    }

    static uint32_t ComponentError(const Errors<L>& e, const S& s, int c) {
        const int src = s.source[size_t(c)];
        return src == S::kEntry ? e.entry[c][s.k] : e.level[c][src];
    }

    // A state's cost at a pixel (relative to the cheapest of the pixel before).
    static uint32_t Cost(const uint32_t* in, const Errors<L>& e, const S& s) {
        uint32_t best = kUnreached * 2;
        bool any = false;
        for (int c = 0; c < 3; ++c) {
            if (s.source[size_t(c)] == S::kEntry) continue;
            any = true;
            best = std::min(best, Message(in, c, s));
        }
        if (!any) best = 0;  // loaded
        return ComponentError(e, s, 0) + ComponentError(e, s, 1) + ComponentError(e, s, 2) + best;
    }

    // The first state of this pixel that gives the query's message its value:
    // the levels in order, then the palette entries.
    S Resolve(const uint32_t* in, const Errors<L>& e, uint32_t shift, const Query& q) const {
        S s = q.state;
        const int o1 = q.c == 0 ? 1 : 0, o2 = q.c == 2 ? 1 : 2;
        const bool othersLevels = s.source[size_t(o1)] != S::kEntry && s.source[size_t(o2)] != S::kEntry;
        for (int l = 0; l < L; ++l) {
            s.source[size_t(q.c)] = l;
            if (Cost(in, e, s) - shift == q.m) return s;
        }
        s.source[size_t(q.c)] = S::kEntry;
        for (int k = othersLevels ? 0 : q.state.k; k < (othersLevels ? L : q.state.k + 1); ++k) {
            s.k = k;
            if (Cost(in, e, s) - shift == q.m) return s;
        }
        return s;  // not reached: every message has a state behind it
    }

    // The value that brought the row into state s, and the query for the pixel before.
    uint8_t Decide(const uint32_t* in, const S& s, Query& q) const {
        int best = -1;
        uint32_t least = kUnreached * 2;
        for (int c = 0; c < 3; ++c) {
            if (s.source[size_t(c)] == S::kEntry) continue;
            const uint32_t m = Message(in, c, s);
            if (m < least) least = m, best = c;
        }
        if (best < 0) {
            q = Cheapest(in);
            return uint8_t(s.k);
        }
        q = {best, s, least};
        // Control bits: 1 modifies blue, 2 red, 3 green.
        const uint32_t control = best == 0 ? 2 : best == 1 ? 3 : 1;
        return uint8_t(control << kShift | uint32_t(s.source[size_t(best)]));
    }

    // The query for the cheapest state behind messages in: a message of 0,
    // searched among those that between them cover every state.
    static Query Cheapest(const uint32_t* in) {
        for (int c = 0; c < 3; ++c) {
            static constexpr size_t kLevels[3] = {Y::XR, Y::XG, Y::XB};
            for (size_t i = 0; i < Y::kSquare; ++i) {
                if (in[kLevels[c] + i] != 0) continue;
                S s{};
                const int o1 = c == 0 ? 1 : 0, o2 = c == 2 ? 1 : 2;
                s.source[size_t(o1)] = int(i / L);
                s.source[size_t(o2)] = int(i % L);
                return {c, s, 0};
            }
        }
        static constexpr size_t kBoth[3] = {Y::ZGB, Y::ZRB, Y::ZRG};
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < L; ++k) {
                if (in[kBoth[c] + size_t(k)] != 0) continue;
                S s{};
                s.source = {S::kEntry, S::kEntry, S::kEntry};
                s.k = k;
                return {c, s, 0};
            }
        }
        return {0, S{}, 0};  // not reached: the messages' least is 0
    }

    int entry_[3][L];
    uint32_t (*step_)(const uint32_t*, uint32_t*, const Errors<L>&);
    std::vector<uint32_t> store_, checkpoints_, shifts_;
};

}  // namespace

HamExactCoder::HamExactCoder(std::span<const uint32_t> palette, HamKind kind, HamExactPath path) {
    if (kind == HamKind::Ham6) {
        search_ = std::make_unique<ExactSearch<16>>(palette, path);
    } else {
        search_ = std::make_unique<ExactSearch<64>>(palette, path);
    }
}

HamExactCoder::~HamExactCoder() = default;

uint64_t HamExactCoder::Encode(const uint8_t* rgb, int width, uint8_t* values) {
    return search_->Encode(rgb, width, values);
}

}  // namespace yafa::encode

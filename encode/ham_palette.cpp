// ChooseHamPalette: a first palette from the colours that modifying one
// component reaches badly, then rounds of encoding and refitting each entry
// to the pixels that show it, and a local search on the encoding's error.
#include <algorithm>
#include <array>
#include <limits>

#include "encode/ham_effort.h"
#include "encode/ham_encoder.h"
#include "encode/ham_row_coder.h"
#include "encode/median_cut.h"

namespace yafa::encode {
namespace {

struct Row {
    const uint8_t* rgb;
    int width;
};

// Rows are encoded on their own, so fitting on some rows of every frame is
// fitting on those rows exactly. Long animations are thinned to about this
// many pixels, taking rows evenly from all frames.
constexpr size_t kFitPixels = 2 * 320 * 256;

size_t FitStep(std::span<const RgbImage> frames) {
    size_t pixels = 0;
    for (const RgbImage& f : frames) pixels += size_t(std::max(f.width, 0)) * size_t(std::max(f.height, 0));
    return std::max<size_t>(1, (pixels + kFitPixels - 1) / kFitPixels);
}

// Every step-th row of every frame, each frame starting one row further
// down: frames that look alike (a pan, a still) give different rows.
std::vector<Row> EveryNthRow(std::span<const RgbImage> frames, size_t step) {
    std::vector<Row> rows;
    size_t frame = 0;
    for (const RgbImage& f : frames) {
        if (f.width <= 0) continue;
        for (size_t y = frame++ % step; y < size_t(std::max(f.height, 0)); y += step)
            rows.push_back({&f.rgb[y * size_t(f.width) * 3], f.width});
    }
    return rows;
}

uint32_t PixelAt(const Row& row, int x) {
    const uint8_t* p = row.rgb + size_t(x) * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// When the frames hold no more distinct colours than the palette has
// entries, those colours are the palette and every pixel comes out exact.
bool FewColours(std::span<const RgbImage> frames, size_t size, std::vector<uint32_t>& palette) {
    std::vector<uint32_t> seen;
    for (const RgbImage& f : frames) {
        for (size_t i = 0; i + 2 < f.rgb.size(); i += 3) {
            const uint32_t c = uint32_t(f.rgb[i]) << 16 | uint32_t(f.rgb[i + 1]) << 8 | f.rgb[i + 2];
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
            if (seen.size() == size) return false;
            seen.push_back(c);
        }
    }
    std::sort(seen.begin(), seen.end());
    palette = seen;
    palette.resize(size, seen.empty() ? 0 : seen.back());
    return true;
}

// The error of reaching colour c from the colour before it by changing one
// component to its nearest level: what a palette entry could save there.
uint32_t ModifyError(uint32_t before, uint32_t c, int shift) {
    const uint32_t widen = 8 - uint32_t(shift);
    const uint32_t top = ((1u << shift) - 1) << widen;
    uint32_t best = std::numeric_limits<uint32_t>::max();
    for (uint32_t at : {16u, 8u, 0u}) {
        const uint32_t want = c >> at & 0xFF;
        const uint32_t level = std::min(top, (want + (1u << widen >> 1)) >> widen << widen);
        best = std::min(best, HamError((before & ~(0xFFu << at)) | level << at, c));
    }
    return best;
}

uint32_t Mean(const std::array<uint64_t, 3>& sum, uint64_t weight) {
    uint32_t rgb = 0;
    for (size_t k = 0; k < 3; ++k) rgb |= uint32_t((sum[k] + weight / 2) / weight) << (16 - 8 * k);
    return rgb;
}

// Rounds of weighted k-means: each colour goes to its nearest centre (the
// first on a tie), each centre that has colours moves to their weighted mean.
void KMeans(std::span<const WeightedColour> colours, std::vector<uint32_t>& centres, int rounds) {
    for (int round = 0; round < rounds && !centres.empty(); ++round) {
        std::vector<std::array<uint64_t, 3>> sums(centres.size());
        std::vector<uint64_t> weights(centres.size());
        for (const WeightedColour& c : colours) {
            size_t pick = 0;
            uint32_t best = HamError(centres[0], c.rgb);
            for (size_t i = 1; i < centres.size(); ++i) {
                const uint32_t e = HamError(centres[i], c.rgb);
                if (e < best) best = e, pick = i;
            }
            for (size_t k = 0; k < 3; ++k) sums[pick][k] += c.weight * (c.rgb >> (16 - 8 * k) & 0xFF);
            weights[pick] += c.weight;
        }
        for (size_t i = 0; i < centres.size(); ++i)
            if (weights[i] != 0) centres[i] = Mean(sums[i], weights[i]);
    }
}

// Colours weighted by what modifying cannot reach cheaply (row starts, sharp
// changes), gathered in bins of 5 bits a component, then median cut and a
// few rounds of weighted k-means over the bins.
std::vector<uint32_t> FirstPalette(const std::vector<Row>& rows, HamKind kind) {
    const int shift = HamControlShift(kind);
    struct Bin {
        std::array<uint64_t, 3> sum{};
        uint64_t weight = 0;
    };
    std::vector<Bin> bins(1u << 15);
    for (const Row& row : rows) {
        uint32_t before = 0;
        for (int x = 0; x < row.width; ++x) {
            const uint32_t c = PixelAt(row, x);
            const uint64_t w = 1 + ModifyError(before, c, shift);
            Bin& bin = bins[(c >> 9 & 0x7C00) | (c >> 6 & 0x3E0) | (c >> 3 & 0x1F)];
            for (size_t k = 0; k < 3; ++k) bin.sum[k] += w * (c >> (16 - 8 * k) & 0xFF);
            bin.weight += w;
            before = c;
        }
    }
    std::vector<WeightedColour> colours;
    for (const Bin& bin : bins)
        if (bin.weight != 0) colours.push_back({Mean(bin.sum, bin.weight), bin.weight});
    std::vector<uint32_t> centres = MedianCut(colours, HamPaletteSize(kind));
    KMeans(colours, centres, 4);
    centres.resize(size_t(HamPaletteSize(kind)), centres.empty() ? 0 : centres.back());
    return centres;
}

uint64_t EncodeRows(const std::vector<Row>& rows, std::span<const uint32_t> palette, HamKind kind, int beam, int levels,
                    std::vector<uint8_t>& values) {
    HamRowCoder coder(palette, kind, beam, levels);
    size_t total = 0;
    for (const Row& row : rows) total += size_t(row.width);
    values.resize(total);
    uint64_t error = 0;
    size_t at = 0;
    for (const Row& row : rows) {
        error += beam == 1 ? coder.EncodeGreedy(row.rgb, row.width, &values[at]) : coder.Encode(row.rgb, row.width, &values[at]);
        at += size_t(row.width);
    }
    return error;
}

// Replays the values as the decoder does and calls visit(target, shown,
// origin) for every pixel, origin[c] being the palette entry that component c
// of the shown colour comes from, or -1 where a modify set it.
template <typename Visit>
void Replay(const std::vector<Row>& rows, std::span<const uint32_t> palette, HamKind kind,
            const std::vector<uint8_t>& values, Visit visit) {
    const uint32_t shift = uint32_t(HamControlShift(kind));
    size_t at = 0;
    for (const Row& row : rows) {
        uint32_t held = 0;
        std::array<int, 3> origin{-1, -1, -1};
        for (int x = 0; x < row.width; ++x, ++at) {
            const uint32_t v = values[at];
            const uint32_t control = v >> shift;
            if (control == 0) {
                held = palette[v];
                origin = {int(v), int(v), int(v)};
            } else if (control <= 3) {
                const size_t c = control == 1 ? 2 : control == 2 ? 0 : 1;
                const uint32_t bits = 16 - 8 * uint32_t(c);
                held = (held & ~(0xFFu << bits)) | ((v & ((1u << shift) - 1)) << (8 - shift)) << bits;
                origin[c] = -1;
            }
            visit(PixelAt(row, x), held, origin);
        }
    }
}

// Each component of each entry becomes the mean of the source components of
// the pixels whose shown component comes from that entry: the least squares
// palette for these choices. Entries nobody uses move to the worst pixels.
std::vector<uint32_t> Refit(const std::vector<Row>& rows, std::span<const uint32_t> palette, HamKind kind,
                            const std::vector<uint8_t>& values) {
    const size_t size = palette.size();
    std::vector<std::array<uint64_t, 3>> sum(size), count(size);
    struct Miss {
        uint32_t error;
        uint32_t colour;
        size_t index;
    };
    std::vector<Miss> misses;
    Replay(rows, palette, kind, values, [&](uint32_t target, uint32_t shown, const std::array<int, 3>& origin) {
        for (size_t c = 0; c < 3; ++c) {
            if (origin[c] < 0) continue;
            sum[size_t(origin[c])][c] += target >> (16 - 8 * c) & 0xFF;
            ++count[size_t(origin[c])][c];
        }
        misses.push_back({HamError(shown, target), target, misses.size()});
    });
    std::vector<uint32_t> out(palette.begin(), palette.end());
    std::vector<size_t> unused;
    for (size_t i = 0; i < size; ++i) {
        if (count[i][0] + count[i][1] + count[i][2] == 0) {
            unused.push_back(i);
            continue;
        }
        for (size_t c = 0; c < 3; ++c) {
            if (count[i][c] == 0) continue;
            const uint32_t bits = 16 - 8 * uint32_t(c);
            out[i] = (out[i] & ~(0xFFu << bits)) | uint32_t((sum[i][c] + count[i][c] / 2) / count[i][c]) << bits;
        }
    }
    if (unused.empty()) return out;
    // The worst pixels first (ties by position), each taken only when no entry is near it already.
    const size_t look = std::min(misses.size(), unused.size() * 64);
    auto worse = [](const Miss& a, const Miss& b) { return a.error != b.error ? a.error > b.error : a.index < b.index; };
    std::partial_sort(misses.begin(), misses.begin() + std::ptrdiff_t(look), misses.end(), worse);
    constexpr uint32_t kApart = 6 * 16 * 16;
    size_t next = 0;
    for (size_t i = 0; i < look && next < unused.size(); ++i) {
        const uint32_t c = misses[i].colour;
        if (std::any_of(out.begin(), out.end(), [c](uint32_t e) { return HamError(e, c) < kApart; })) continue;
        out[unused[next++]] = c;
    }
    return out;
}

// Weighted k-means of all pixels, each weighted by its error in this
// encoding: entries move towards the pixels served worst.
std::vector<uint32_t> Chase(const std::vector<Row>& rows, std::span<const uint32_t> palette, HamKind kind,
                            const std::vector<uint8_t>& values) {
    std::vector<WeightedColour> pixels;
    Replay(rows, palette, kind, values, [&](uint32_t target, uint32_t shown, const std::array<int, 3>&) {
        pixels.push_back({target, 1 + uint64_t(HamError(shown, target))});
    });
    std::vector<uint32_t> centres(palette.begin(), palette.end());
    KMeans(pixels, centres, 2);
    return centres;
}

// Refits while that pays, at most rounds times; the first round also tries chasing.
void Polish(const std::vector<Row>& rows, std::vector<uint32_t>& palette, HamKind kind, const HamEffort& settings,
            int rounds, bool chase, std::vector<uint8_t>& values, uint64_t& error) {
    std::vector<uint8_t> next, chaseValues;
    for (int round = 0; round < rounds; ++round) {
        std::vector<uint32_t> refit = Refit(rows, palette, kind, values);
        uint64_t refitError = EncodeRows(rows, refit, kind, settings.fitBeam, settings.levels, next);
        if (chase && round == 0) {
            std::vector<uint32_t> chased = Chase(rows, palette, kind, values);
            const uint64_t chaseError = EncodeRows(rows, chased, kind, settings.fitBeam, settings.levels, chaseValues);
            if (chaseError < refitError) {
                refit = std::move(chased);
                refitError = chaseError;
                next.swap(chaseValues);
            }
        }
        if (refitError >= error) return;
        palette = std::move(refit);
        error = refitError;
        values.swap(next);
    }
}

// Refitting only moves entries within the pixels they already serve. A swap
// puts one of the least used entries at one of the colours served worst
// (median cut of the pixels weighted by their squared error), whichever
// pair a quick encoding of every fourth row finds best, if any is better.
bool SwapEntry(const std::vector<Row>& rows, std::vector<uint32_t>& palette, HamKind kind, const HamEffort& settings,
               const std::vector<uint8_t>& values) {
    const uint32_t shift = uint32_t(HamControlShift(kind));
    std::vector<WeightedColour> bad;
    std::vector<uint64_t> usage(palette.size());
    size_t at = 0;
    Replay(rows, palette, kind, values, [&](uint32_t target, uint32_t shown, const std::array<int, 3>&) {
        const uint64_t e = HamError(shown, target);
        if (e > 0) bad.push_back({target, e * e});
        if (values[at] >> shift == 0) usage[values[at]] += e + 1;
        ++at;
    });
    const std::vector<uint32_t> colours = MedianCut(bad, settings.swapColours);
    std::vector<Row> some;
    for (size_t r = 0; r < rows.size(); r += 4) some.push_back(rows[r]);
    std::vector<uint8_t> scratch;
    uint64_t bestError = EncodeRows(some, palette, kind, 1, settings.levels, scratch);
    std::vector<size_t> order(palette.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return usage[a] != usage[b] ? usage[a] < usage[b] : a < b; });
    size_t bestEntry = palette.size();
    uint32_t bestColour = 0;
    for (size_t k = 0; k < order.size() && k < size_t(settings.swapEntries); ++k) {
        for (uint32_t c : colours) {
            std::vector<uint32_t> trial = palette;
            trial[order[k]] = c;
            const uint64_t e = EncodeRows(some, trial, kind, 1, settings.levels, scratch);
            if (e < bestError) bestError = e, bestEntry = order[k], bestColour = c;
        }
    }
    if (bestEntry == palette.size()) return false;
    palette[bestEntry] = bestColour;
    return true;
}

// A small deterministic generator (64-bit LCG, the top bits): the same
// moves on every compiler and library.
class Moves {
public:
    uint32_t Next(uint32_t bound) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t((state_ >> 32) % bound);
    }

private:
    uint64_t state_ = 1;
};

uint64_t QuickError(const std::vector<Row>& rows, std::span<const uint32_t> palette, HamKind kind) {
    const HamRowCoder coder(palette, kind, 1, 1);
    uint64_t error = 0;
    for (const Row& row : rows) error += coder.EncodeGreedy(row.rgb, row.width, nullptr);
    return error;
}

uint32_t Nudge(uint32_t colour, uint32_t at, int by) {
    const int value = std::clamp(int(colour >> at & 0xFF) + by, 0, 255);
    return (colour & ~(0xFFu << at)) | uint32_t(value) << at;
}

// Local search on the true objective: an entry moved to the colour of a
// pixel served badly (drawn by its error), or one or all of its components
// nudged, kept when a quick encoding of the sample rows (an eighth of the
// rows fitted) gets better.
void Search(const std::vector<Row>& rows, const std::vector<Row>& sample, std::vector<uint32_t>& palette, HamKind kind,
            int moves, const std::vector<uint8_t>& values, Moves& random) {
    std::vector<uint32_t> colours;
    std::vector<uint64_t> reach;  // running sum of the pixels' errors
    uint64_t total = 0;
    Replay(rows, palette, kind, values, [&](uint32_t target, uint32_t shown, const std::array<int, 3>&) {
        const uint32_t e = HamError(shown, target);
        if (e == 0) return;
        total += e;
        colours.push_back(target);
        reach.push_back(total);
    });
    uint64_t error = QuickError(sample, palette, kind);
    std::vector<uint32_t> trial;
    for (int m = 0; m < moves; ++m) {
        trial = palette;
        uint32_t& entry = trial[random.Next(uint32_t(trial.size()))];
        const uint32_t kindOfMove = random.Next(3);
        // One draw a statement: the order in which operands are worked out differs between compilers.
        if (kindOfMove == 0) {
            if (total == 0) break;
            const uint64_t high = random.Next(1u << 31);
            const uint64_t pick = (high << 31 | random.Next(1u << 31)) % total;
            entry = colours[size_t(std::upper_bound(reach.begin(), reach.end(), pick) - reach.begin())];
        } else if (kindOfMove == 1) {
            const uint32_t at = 8 * random.Next(3);
            entry = Nudge(entry, at, int(random.Next(17)) - 8);
        } else {
            for (uint32_t at : {16u, 8u, 0u}) entry = Nudge(entry, at, int(random.Next(9)) - 4);
        }
        const uint64_t e = QuickError(sample, trial, kind);
        if (e < error) {
            error = e;
            palette.swap(trial);
        }
    }
}

}  // namespace

std::vector<uint32_t> ChooseHamPalette(std::span<const RgbImage> frames, HamKind kind, int effort) {
    const HamEffort settings = HamEffortFor(effort);
    std::vector<uint32_t> palette;
    if (FewColours(frames, size_t(HamPaletteSize(kind)), palette)) return palette;
    const size_t step = FitStep(frames);
    const std::vector<Row> rows = EveryNthRow(frames, step);
    palette = FirstPalette(rows, kind);
    std::vector<uint8_t> values;
    uint64_t error = EncodeRows(rows, palette, kind, settings.fitBeam, settings.levels, values);
    Polish(rows, palette, kind, settings, settings.refits, true, values, error);
    for (int swap = 0; swap < settings.swaps; ++swap) {
        std::vector<uint32_t> trial = palette;
        if (!SwapEntry(rows, trial, kind, settings, values)) break;
        std::vector<uint8_t> trialValues;
        uint64_t trialError = EncodeRows(rows, trial, kind, settings.fitBeam, settings.levels, trialValues);
        Polish(rows, trial, kind, settings, 3, false, trialValues, trialError);
        if (trialError >= error) break;
        palette = std::move(trial);
        values.swap(trialValues);
        error = trialError;
    }
    const std::vector<Row> sample = EveryNthRow(frames, 8 * step);
    Moves random;
    for (int round = 0; round < settings.searchRounds; ++round) {
        Search(rows, sample, palette, kind, settings.searchMoves * (kind == HamKind::Ham6 ? 2 : 1), values, random);
        error = EncodeRows(rows, palette, kind, settings.fitBeam, settings.levels, values);
        Polish(rows, palette, kind, settings, 3, false, values, error);
    }
    return palette;
}

}  // namespace yafa::encode

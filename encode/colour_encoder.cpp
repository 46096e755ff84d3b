/*
 * Turns RGB frames into the values a plug-in reads, and keeps beside them the picture those values
 * show. EncodeColours tries exact palettes first when the kind is Auto or Palette, then falls back
 * to the source's own kind or to quantising; true colour and HAM have their own paths. Quantised
 * frames are expanded to RGB and sent through the exact path again, so palettes are laid out in
 * one place. Since each path fills in the shown picture, comparing it with the source tells
 * whether colours were lost, and AnimationPsnr measures by how much.
 */
#include "encode/colour_encoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "encode/ham_encoder.h"
#include "encode/parallel_for.h"
#include "encode/quantize.h"

namespace yafa::encode {
namespace {

// An index is one byte, so a palette cannot go beyond this.
constexpr size_t kMostPaletteColors = 256;

// A frame's colours, most frequent first (ties by value, so the order is
// the same on every machine); nothing when there are more than limit.
std::optional<std::vector<std::pair<uint32_t, uint64_t>>> CountColours(const RgbImage& image, size_t limit) {
    std::unordered_map<uint32_t, uint64_t> counts;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        const uint32_t c = uint32_t(image.rgb[i]) << 16 | uint32_t(image.rgb[i + 1]) << 8 | image.rgb[i + 2];
        // The size is tested only when a colour is new, and counting stops at the first one over
        // the limit, so a photographic frame costs at most limit + 1 entries.
        if (++counts[c] == 1 && counts.size() > limit) return std::nullopt;
    }
    std::vector<std::pair<uint32_t, uint64_t>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return sorted;
}

RgbImage Expand(const std::vector<uint8_t>& indices, const std::vector<uint32_t>& palette, int width, int height) {
    RgbImage out;
    out.width = width;
    out.height = height;
    out.rgb.resize(indices.size() * 3);
    for (size_t i = 0; i < indices.size(); ++i) {
        // An index past the palette's end shows as black instead of reading out of bounds.
        const uint32_t c = indices[i] < palette.size() ? palette[indices[i]] : 0;
        out.rgb[3 * i] = uint8_t(c >> 16);
        out.rgb[3 * i + 1] = uint8_t(c >> 8);
        out.rgb[3 * i + 2] = uint8_t(c);
    }
    return out;
}

// The index must hold each colour of the image, since at() throws on a missing one; ExactPalettes
// builds it from the same frames. The image needs width x height x 3 bytes.
std::vector<uint8_t> Map(const RgbImage& image, const std::unordered_map<uint32_t, uint8_t>& index) {
    std::vector<uint8_t> out(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* p = &image.rgb[3 * i];
        out[i] = index.at(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    return out;
}

// Every colour kept: one palette when the frames share at most maxColors
// colours, one palette per frame when each frame has at most that many.
std::optional<EncodedAnimation> ExactPalettes(std::span<const RgbImage> frames, size_t maxColors) {
    std::vector<std::vector<std::pair<uint32_t, uint64_t>>> perFrame;
    std::unordered_map<uint32_t, uint64_t> total;
    for (const RgbImage& f : frames) {
        auto colours = CountColours(f, maxColors);
        // One frame over the limit rules out both layouts, shared and per frame.
        if (!colours) return std::nullopt;
        for (const auto& [c, n] : *colours) total[c] += n;
        perFrame.push_back(std::move(*colours));
    }
    EncodedAnimation out;
    out.kind = ColourKind::Palette;
    if (total.size() <= maxColors) {
        // Colours by brightness: neighbouring pixels, mostly alike in
        // brightness, then differ in fewer bits, and bitplanes pack smaller.
        std::vector<std::pair<uint32_t, uint64_t>> sorted(total.begin(), total.end());
        // Integer weights that add up to 1000, so white gives 255000 and pure red 76245; no
        // rounding can make the order differ between machines.
        auto luma = [](uint32_t c) { return 299 * (c >> 16 & 255) + 587 * (c >> 8 & 255) + 114 * (c & 255); };
        std::sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
            return luma(a.first) != luma(b.first) ? luma(a.first) < luma(b.first) : a.first < b.first;
        });
        std::unordered_map<uint32_t, uint8_t> index;
        for (const auto& [c, n] : sorted) {
            index.emplace(c, uint8_t(out.palette.size()));
            out.palette.push_back(c);
        }
        out.colors = int(out.palette.size());
        out.depth = DepthFor(out.colors);
        for (const RgbImage& f : frames) out.frames.push_back(EncodedFrame{Map(f, index), {}, f});
        return out;
    }
    size_t most = 0;
    for (const auto& colours : perFrame) most = std::max(most, colours.size());
    out.framePalettes = true;
    out.colors = int(most);
    out.depth = DepthFor(out.colors);
    // Each frame's palette is as long as the depth allows: with 5 colours at most, depth is 3 and
    // there are 8 slots, the spare ones 0.
    const size_t slots = size_t{1} << out.depth;
    for (size_t n = 0; n < frames.size(); ++n) {
        // A colour keeps its index from the frame a delta would start from,
        // so unchanged pixels stay unchanged values.
        std::vector<uint32_t> palette(slots, 0);
        std::vector<bool> taken(slots, false);
        std::unordered_map<uint32_t, uint8_t> index;
        if (n > 0) {
            // Frame 1 looks back to frame 0, and later frames look back two: frame 3 to frame 1.
            // The reference points into out.frames, so it must not be used after this pass's
            // push_back.
            const std::vector<uint32_t>& before = out.frames[n >= 2 ? n - 2 : 0].palette;
            std::unordered_map<uint32_t, uint8_t> wanted;
            for (const auto& [c, count] : perFrame[n]) wanted.emplace(c, 0);
            for (size_t i = 0; i < before.size(); ++i) {
                // Spare slots hold 0, the same value as black. The second test lets black take
                // just the first such slot and leaves the others free.
                if (wanted.count(before[i]) != 0 && index.count(before[i]) == 0) {
                    index.emplace(before[i], uint8_t(i));
                    palette[i] = before[i];
                    taken[i] = true;
                }
            }
        }
        // New colours fill the lowest free slots, most used first. The search cannot run off the
        // end, as a frame has no more colours than there are slots.
        size_t free = 0;
        for (const auto& [c, count] : perFrame[n]) {
            if (index.count(c) != 0) continue;
            while (taken[free]) ++free;
            taken[free] = true;
            palette[free] = c;
            index.emplace(c, uint8_t(free));
        }
        out.frames.push_back(EncodedFrame{Map(frames[n], index), palette, frames[n]});
    }
    return out;
}

// Quantised colours, then kept exactly as the frames show them: ordered by
// use, in one palette when the frames' palettes agree.
bool Quantised(std::span<const RgbImage> frames, const ColourRequest& request, EncodedAnimation& out,
               std::string& error) {
    std::vector<QuantizedFrame> q;
    if (!QuantizeFrames(frames, request.maxColors, request.dither, request.threads, q, error)) return false;
    std::vector<RgbImage> shown;
    for (size_t n = 0; n < frames.size(); ++n) {
        shown.push_back(Expand(q[n].indices, q[n].palette, frames[n].width, frames[n].height));
    }
    // Works on the quantised pictures, so the frames' shown images differ from the source wherever
    // a colour moved, which EncodeColours then detects.
    auto exact = ExactPalettes(shown, size_t(request.maxColors));
    if (!exact) {
        error = "the colour quantiser gave a frame more than " + std::to_string(request.maxColors) + " colours";
        return false;
    }
    out = std::move(*exact);
    return true;
}

void TrueColour(std::span<const RgbImage> frames, ColourKind kind, EncodedAnimation& out) {
    out.kind = kind;
    out.depth = kind == ColourKind::Rgb15 ? 15 : 24;
    for (const RgbImage& f : frames) {
        EncodedFrame e;
        e.shown = f;
        for (size_t i = 0; i + 2 < f.rgb.size(); i += 3) {
            if (kind == ColourKind::Rgb24) {
                e.values.insert(e.values.end(), {f.rgb[i], f.rgb[i + 1], f.rgb[i + 2]});
                continue;
            }
            // Five bits a component, red on top, stored high byte first: 200, 100, 50 become 25,
            // 12, 6, which make 0x6586.
            const unsigned v = unsigned(f.rgb[i] >> 3) << 10 | unsigned(f.rgb[i + 1] >> 3) << 5 | unsigned(f.rgb[i + 2] >> 3);
            e.values.push_back(uint8_t(v >> 8));
            e.values.push_back(uint8_t(v));
            // The lost low bits show as zero, so 200, 100, 50 appears as 200, 96, 48, and pure
            // white counts as reduced.
            for (size_t c = 0; c < 3; ++c) e.shown.rgb[i + c] = uint8_t(f.rgb[i + c] & 0xF8);
        }
        out.frames.push_back(std::move(e));
    }
}

void Ham(std::span<const RgbImage> frames, ColourKind kind, const ColourRequest& request, EncodedAnimation& out) {
    const HamKind ham = kind == ColourKind::Ham8 ? HamKind::Ham8 : HamKind::Ham6;
    out.kind = kind;
    out.depth = kind == ColourKind::Ham8 ? 8 : 6;
    out.palette = ChooseHamPalette(frames, ham, request.effort);
    out.colors = int(out.palette.size());
    // Sized before the threads start, so each writes its own element without a lock and no
    // reallocation moves them. The palette is only read from here on.
    out.frames.resize(frames.size());
    std::mutex mutex;
    size_t done = 0;
    ParallelFor(frames.size(), request.threads, [&](size_t n) {
        HamFrame h = EncodeHamFrame(frames[n], out.palette, ham, request.effort, request.dither);
        RgbImage shown = DecodeHam(h, frames[n].width, frames[n].height, out.palette, ham);
        out.frames[n] = EncodedFrame{std::move(h.values), {}, std::move(shown)};
        // Guards the counter and the callback together, so the counts reported rise one by one
        // although frames may finish out of order.
        const std::lock_guard<std::mutex> lock(mutex);
        if (request.progress) request.progress(++done, frames.size());
    });
}

const char* KindName(ColourKind kind) {
    switch (kind) {
        case ColourKind::Ham6: return "ham6";
        case ColourKind::Ham8: return "ham8";
        case ColourKind::Rgb15: return "rgb15";
        default: return "a palette";
    }
}

}  // namespace

// 1 and 2 values give 1 bit, 5 give 3, 256 give 8; 0 also gives 1.
int DepthFor(int n) {
    int depth = 1;
    while ((1 << depth) < n) ++depth;
    return depth;
}

std::optional<EncodedAnimation> EncodeColours(std::span<const RgbImage> frames, const ColourRequest& request,
                                              std::string& error) {
    EncodedAnimation out;
    ColourKind kind = request.kind;
    if (kind == ColourKind::Auto || kind == ColourKind::Palette) {
        // Auto tests against the full 256; maxColors then matters only if the frames end up
        // quantised.
        const size_t limit = kind == ColourKind::Auto ? kMostPaletteColors : size_t(request.maxColors);
        if (auto exact = ExactPalettes(frames, limit)) {
            out = std::move(*exact);
        } else if (kind == ColourKind::Auto && request.sourceKind != ColourKind::Auto &&
                   request.sourceKind != ColourKind::Palette) {
            // Leaves out empty on purpose: the new kind is picked up by the true colour or HAM
            // step below. After a palette result kind is still Auto or Palette, so neither step
            // runs.
            kind = request.sourceKind;
        } else if (request.exact) {
            error = "the frames have more than " + std::to_string(limit) +
                    " colours in one frame, which a palette holds only by quantising (--exact)";
            return std::nullopt;
        } else if (!Quantised(frames, request, out, error)) {
            return std::nullopt;
        }
    }
    if (kind == ColourKind::Rgb15 || kind == ColourKind::Rgb24) TrueColour(frames, kind, out);
    if (kind == ColourKind::Ham6 || kind == ColourKind::Ham8) Ham(frames, kind, request, out);
    out.width = frames.empty() ? 0 : frames[0].width;
    out.height = frames.empty() ? 0 : frames[0].height;
    // Stops at the first frame that differs. It relies on each path having made one encoded frame
    // per source frame.
    for (size_t n = 0; n < frames.size() && !out.reduced; ++n) out.reduced = out.frames[n].shown.rgb != frames[n].rgb;
    // Catches what the palette branch cannot: HAM or 15-bit colour that altered a pixel.
    if (out.reduced && request.exact) {
        error = std::string("some colours of the frames cannot be shown exactly in ") + KindName(out.kind) + " (--exact)";
        return std::nullopt;
    }
    return out;
}

// Pools the squared errors of the frames before taking the logarithm, rather than averaging
// per-frame values, so one perfect frame cannot make the result infinite. An error of 5 in each
// component gives about 34.2 dB.
double AnimationPsnr(std::span<const RgbImage> source, const EncodedAnimation& encoded) {
    double sum = 0;
    size_t count = 0;
    for (size_t n = 0; n < source.size() && n < encoded.frames.size(); ++n) {
        const auto& a = source[n].rgb;
        const auto& b = encoded.frames[n].shown.rgb;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const double d = double(a[i]) - double(b[i]);
            sum += d * d;
        }
        count += a.size();
    }
    // Identical pictures, or none at all, give infinity; this also avoids dividing by zero.
    if (sum == 0 || count == 0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 * double(count) / sum);
}

}  // namespace yafa::encode

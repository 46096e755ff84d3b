#include "writer/animation_layout.h"

#include <algorithm>

#include "encode/delta_encoder.h"

namespace yafa::writer {
namespace {

using encode::ColourKind;
using encode::EncodedAnimation;

constexpr uint16_t kFlagHam = 1, kFlagFramePalette = 2, kFlagDelta = 4, kFlagDeltaWord = 8, kFlagDeltaLong = 16,
                   kFlagOneFull = 32, kFlagNoFull = 64;
constexpr uint16_t kModePlanar = 0, kModeChunky = 4;

bool IsHam(const EncodedAnimation& a) { return a.kind == ColourKind::Ham6 || a.kind == ColourKind::Ham8; }
bool IsTrueColour(const EncodedAnimation& a) { return a.kind == ColourKind::Rgb15 || a.kind == ColourKind::Rgb24; }

int PaletteBlockColors(const EncodedAnimation& a) {
    if (IsHam(a)) return a.depth == 8 ? 64 : 16;
    return 1 << a.depth;
}

// Packs frames, keeping count for the progress callback.
class Packer {
public:
    Packer(const LayoutRequest& request, size_t total) : request_(request), total_(total) {}
    Bytes Pack(const Bytes& frame) {
        Bytes packed = PackFrame(frame, request_.packing);
        if (request_.progress) request_.progress(++done_, total_);
        return packed;
    }

private:
    const LayoutRequest& request_;
    size_t total_;
    size_t done_ = 0;
};

struct Candidate {
    std::vector<Bytes> frames;  // packed, as they go into the BODY
    uint16_t flags = 0;
    int fullFrames = 0;
    size_t bytes = 0;
};

size_t Total(const std::vector<Bytes>& frames) {
    size_t n = 0;
    for (const Bytes& f : frames) n += f.size();
    return n;
}

Bytes WithPalette(Bytes frame, const EncodedAnimation& a, size_t n) {
    if (a.framePalettes) {
        const Bytes block = PaletteBlock(a.frames[n].palette, PaletteBlockColors(a));
        frame.insert(frame.end(), block.begin(), block.end());
    }
    return frame;
}

// The delta frames of one unit, chosen leading full frames included; nothing
// when the unit cannot express the changes.
std::optional<Candidate> DeltaCandidate(const EncodedAnimation& a, bool chunky, int unit, Packer& packer) {
    const int depth = chunky ? 8 : a.depth;
    std::vector<Bytes> planes;
    for (const auto& f : a.frames) {
        planes.push_back(chunky ? PlaneImageFromChunky(f.values, a.width, a.height, depth)
                                : PlanarFromChunky(f.values, a.width, a.height, depth));
    }
    const Bytes zeros(planes[0].size(), 0);
    auto delta = [&](const Bytes& before, size_t n) -> std::optional<Bytes> {
        auto d = encode::EncodeDelta(before, planes[n], a.width, a.height, depth, unit);
        if (!d) return std::nullopt;
        return packer.Pack(WithPalette(std::move(*d), a, n));
    };
    auto full = [&](size_t n) {
        return packer.Pack(WithPalette(chunky ? a.frames[n].values : planes[n], a, n));
    };

    Candidate c;
    c.flags = kFlagDelta | (unit == 2 ? kFlagDeltaWord : unit == 4 ? kFlagDeltaLong : 0);
    const size_t count = a.frames.size();
    std::vector<Bytes> rest;
    for (size_t n = 2; n < count; ++n) {
        auto d = delta(planes[n - 2], n);
        if (!d) return std::nullopt;
        rest.push_back(std::move(*d));
    }
    // Frame 0 whole or as a delta from zeros; frame 1 whole, or a delta from
    // frame 0 or from zeros, as the full-frame flags allow.
    const Bytes full0 = full(0);
    const auto delta0 = delta(zeros, 0);
    struct Start {
        uint16_t flags;
        int fullFrames;
        std::vector<Bytes> frames;
    };
    std::vector<Start> starts;
    if (count == 1) {
        starts.push_back({0, 2, {full0}});
        if (delta0) starts.push_back({kFlagNoFull, 0, {*delta0}});
    } else {
        const Bytes full1 = full(1);
        const auto fromFirst = delta(planes[0], 1);
        const auto fromZeros = delta(zeros, 1);
        starts.push_back({0, 2, {full0, full1}});
        if (fromFirst) starts.push_back({kFlagOneFull, 1, {full0, *fromFirst}});
        if (delta0 && fromZeros) starts.push_back({kFlagNoFull, 0, {*delta0, *fromZeros}});
        if (delta0 && fromFirst) starts.push_back({kFlagNoFull | kFlagOneFull, 0, {*delta0, *fromFirst}});
    }
    const auto best = std::min_element(starts.begin(), starts.end(),
                                       [](const Start& x, const Start& y) { return Total(x.frames) < Total(y.frames); });
    c.flags |= best->flags;
    c.fullFrames = best->fullFrames;
    c.frames = best->frames;
    c.frames.insert(c.frames.end(), rest.begin(), rest.end());
    c.bytes = Total(c.frames);
    return c;
}

Candidate FullCandidate(const EncodedAnimation& a, bool chunky, Packer& packer) {
    Candidate c;
    for (size_t n = 0; n < a.frames.size(); ++n) {
        const Bytes image = chunky ? a.frames[n].values : PlanarFromChunky(a.frames[n].values, a.width, a.height, a.depth);
        c.frames.push_back(packer.Pack(WithPalette(image, a, n)));
    }
    c.bytes = Total(c.frames);
    return c;
}

}  // namespace

std::string DeltaObstacle(const EncodedAnimation& animation, bool chunky) {
    if (IsTrueColour(animation)) return "15- and 24-bit frames cannot be deltas (the plug-in reads chunky deltas as 8-bit)";
    if (chunky && animation.kind == ColourKind::Ham6) {
        return "HAM6 chunky frames cannot be deltas (the plug-in reads chunky deltas as 8-bit, HAM6 as HAM8); use --mode planar";
    }
    return "";
}

std::optional<Layout> LayOut(const EncodedAnimation& a, const FrameTiming& timing, const LayoutRequest& request,
                             std::string& error) {
    const bool chunky = request.chunky || IsTrueColour(a);
    const bool deltasPossible = DeltaObstacle(a, chunky).empty();
    if (request.delta > 0 && !deltasPossible) {
        error = DeltaObstacle(a, chunky);
        return std::nullopt;
    }
    std::vector<int> units;
    if (request.delta == kDeltaAuto && deltasPossible && a.frames.size() > 1) units = {1, 2, 4};
    if (request.delta > 0) units = {request.delta};
    const bool tryFull = request.delta == 0 || request.delta == kDeltaAuto;
    // Each delta unit packs every frame once, plus up to three starts.
    const size_t perRun = a.frames.size() + 3;
    Packer packer(request, (tryFull ? a.frames.size() : 0) + units.size() * perRun);

    std::optional<Candidate> best;
    int bestUnit = 0;
    if (tryFull) best = FullCandidate(a, chunky, packer);
    for (int unit : units) {
        auto c = DeltaCandidate(a, chunky, unit, packer);
        if (!c) {
            if (request.delta > 0) {
                error = "deltas of " + std::to_string(unit) + "-byte units cannot express these frames: " +
                        (unit > 1 && encode::DeltaColumns(a.width, unit) * unit < RowBytes(a.width)
                             ? "the rightmost pixels of a " + std::to_string(a.width) +
                                   "-pixel row change, and such units do not reach them"
                             : "a column needs more than 255 ops");
                return std::nullopt;
            }
            continue;
        }
        if (!best || c->bytes < best->bytes) {
            best = std::move(c);
            bestUnit = unit;
        }
    }

    Layout out;
    out.deltaUnit = bestUnit;
    out.fullFrames = best->fullFrames;
    out.bodyBytes = best->bytes;
    YafaBuilder& b = out.builder;
    b.info.width = uint16_t(a.width);
    b.info.height = uint16_t(a.height);
    b.info.depth = uint16_t(a.depth);
    b.info.frameCount = uint16_t(a.frames.size());
    b.info.frameMode = chunky ? kModeChunky : kModePlanar;
    b.info.flags = uint16_t(best->flags | (IsHam(a) ? kFlagHam : 0) | (a.framePalettes ? kFlagFramePalette : 0));
    b.info.speed = timing.entries.empty() ? 1 : timing.entries[0];
    if (!timing.uniform) b.delays = timing.entries;
    if (!a.framePalettes) b.palette = a.palette;
    b.frames = std::move(best->frames);
    return out;
}

}  // namespace yafa::writer

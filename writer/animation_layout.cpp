/*
 * Turns an encoded animation into a filled YafaBuilder by trying variants and keeping the one
 * whose packed frames total the fewest bytes. LayOut lists the pairs of layout and delta unit that
 * the request allows, has FullCandidate or DeltaCandidate build each, and copies the winner into
 * the header fields and frames. Both send their raw frames through one shared Packer, which needs
 * the total for all variants before the first is packed. A variant that cannot express the changes
 * drops out; it is an error only when none is left.
 */
#include "writer/animation_layout.h"

#include <algorithm>
#include <mutex>

#include "encode/delta_encoder.h"
#include "encode/parallel_for.h"
#include "format/yafa_format.h"

namespace yafa::writer {
namespace {

using encode::ColourKind;
using encode::EncodedAnimation;

bool IsHam(const EncodedAnimation& a) { return a.kind == ColourKind::Ham6 || a.kind == ColourKind::Ham8; }
bool IsTrueColour(const EncodedAnimation& a) { return a.kind == ColourKind::Rgb15 || a.kind == ColourKind::Rgb24; }

// Passes the same HAM flag that LayOut writes to the header, so palette blocks are sized from what
// the file itself states.
int PaletteBlockColors(const EncodedAnimation& a) { return ColorCount(a.depth, IsHam(a) ? YAFA_FLAG_HAM : 0); }

size_t Total(const std::vector<Bytes>& frames) {
    size_t n = 0;
    for (const Bytes& f : frames) n += f.size();
    return n;
}

// Packs batches of frames on every core, counting them for the progress
// callback; a batch comes back in its order.
class Packer {
public:
    Packer(const LayoutRequest& request, size_t total) : request_(request), total_(total) {}

    std::vector<Bytes> Pack(std::vector<Bytes> frames) {
        encode::ParallelFor(frames.size(), request_.threads, [&](size_t i) {
            frames[i] = PackFrame(frames[i], request_.packing);
            // The packing above ran unlocked, on an element no other task touches; the lock covers
            // only the count and the callback.
            const std::lock_guard<std::mutex> lock(mutex_);
            ++done_;
            if (request_.progress) request_.progress(done_, std::max(done_, total_));
        });
        return frames;
    }

private:
    // Held by reference, so the request has to outlive the packer.
    const LayoutRequest& request_;
    size_t total_;
    // Runs on from batch to batch, since one packer serves all variants.
    size_t done_ = 0;
    std::mutex mutex_;
};

struct Candidate {
    std::vector<Bytes> frames;  // packed, as they go into the BODY
    bool chunky = false;
    uint16_t flags = 0;
    int unit = 0;
    int fullFrames = 0;
    size_t bytes = 0;
};

// The palette block joins the frame before packing, so it is packed with it and counts in its
// size.
Bytes WithPalette(Bytes frame, const EncodedAnimation& a, size_t n) {
    if (a.framePalettes) {
        const Bytes block = PaletteBlock(a.frames[n].palette, PaletteBlockColors(a));
        frame.insert(frame.end(), block.begin(), block.end());
    }
    return frame;
}

Bytes FullFrame(const EncodedAnimation& a, bool chunky, size_t n) {
    const auto& values = a.frames[n].values;
    return WithPalette(chunky ? values : PlanarFromChunky(values, a.width, a.height, a.depth), a, n);
}

Candidate FullCandidate(const EncodedAnimation& a, bool chunky, Packer& packer) {
    std::vector<Bytes> raw;
    for (size_t n = 0; n < a.frames.size(); ++n) raw.push_back(FullFrame(a, chunky, n));
    Candidate c;
    c.chunky = chunky;
    c.frames = packer.Pack(std::move(raw));
    c.bytes = Total(c.frames);
    return c;
}

// The delta frames of one unit with the leading full frames that pack
// smallest; nothing when the unit cannot express the changes.
std::optional<Candidate> DeltaCandidate(const EncodedAnimation& a, bool chunky, int unit, Packer& packer) {
    // Chunky pixels are compared as an 8-plane buffer even when the animation's depth is less,
    // because chunky deltas are read as 8-bit.
    const int depth = chunky ? 8 : a.depth;
    std::vector<Bytes> planes;
    for (const auto& f : a.frames) {
        planes.push_back(chunky ? PlaneImageFromChunky(f.values, a.width, a.height, depth)
                                : PlanarFromChunky(f.values, a.width, a.height, depth));
    }
    const Bytes zeros(planes[0].size(), 0);
    // Compares unpacked images and adds the palette block afterwards, so palette bytes never enter
    // the comparison.
    auto delta = [&](const Bytes& before, size_t n) -> std::optional<Bytes> {
        auto d = encode::EncodeDelta(before, planes[n], a.width, a.height, depth, unit);
        if (!d) return std::nullopt;
        return WithPalette(std::move(*d), a, n);
    };

    // Frames from 2 on are deltas from two frames back whatever the flags;
    // frame 0 is whole or a delta from zeros, frame 1 whole or a delta from
    // frame 0 or from zeros, as the full-frame flags allow.
    const size_t count = a.frames.size();
    std::vector<Bytes> raw;
    for (size_t n = 2; n < count; ++n) {
        auto d = delta(planes[n - 2], n);
        // From frame 2 on no whole frame can stand in, so one failure rules out the unit, before
        // anything is packed. A failure in frame 0 or 1 only removes some of the starts.
        if (!d) return std::nullopt;
        raw.push_back(std::move(*d));
    }
    struct Start {
        uint16_t flags;
        int fullFrames;
        std::vector<size_t> frames;  // indices into raw
    };
    // Puts a possible opening frame behind the later deltas and returns its index, so that several
    // starts can share a frame that is packed once.
    auto add = [&](std::optional<Bytes> frame) -> std::optional<size_t> {
        if (!frame) return std::nullopt;
        raw.push_back(std::move(*frame));
        return raw.size() - 1;
    };
    const auto full0 = add(FullFrame(a, chunky, 0));
    const auto delta0 = add(delta(zeros, 0));
    std::vector<Start> starts;
    if (count == 1) {
        starts.push_back({0, 2, {*full0}});
        if (delta0) starts.push_back({YAFA_FLAG_NO_FULL, 0, {*delta0}});
    } else {
        const auto full1 = add(FullFrame(a, chunky, 1));
        const auto fromFirst = add(delta(planes[0], 1));
        const auto fromZeros = add(delta(zeros, 1));
        // This start needs no delta, so there is at least one to choose from below.
        starts.push_back({0, 2, {*full0, *full1}});
        if (fromFirst) starts.push_back({YAFA_FLAG_ONE_FULL, 1, {*full0, *fromFirst}});
        if (delta0 && fromZeros) starts.push_back({YAFA_FLAG_NO_FULL, 0, {*delta0, *fromZeros}});
        if (delta0 && fromFirst) starts.push_back({YAFA_FLAG_NO_FULL | YAFA_FLAG_ONE_FULL, 0, {*delta0, *fromFirst}});
    }
    std::vector<Bytes> packed = packer.Pack(std::move(raw));
    auto size = [&](const Start& s) {
        size_t n = 0;
        for (size_t i : s.frames) n += packed[i].size();
        return n;
    };
    // On a tie the earliest start wins, which favours whole frames.
    const Start& best = *std::min_element(starts.begin(), starts.end(),
                                          [&](const Start& x, const Start& y) { return size(x) < size(y); });
    Candidate c;
    c.chunky = chunky;
    c.unit = unit;
    // Unit 1 is the case with neither size flag.
    c.flags = YAFA_FLAG_DELTA | (unit == 2 ? YAFA_FLAG_DELTA_WORD : unit == 4 ? YAFA_FLAG_DELTA_LONG : 0) | best.flags;
    c.fullFrames = best.fullFrames;
    // The opening frames lie behind the deltas and have to come out first to restore playing
    // order. With 10 frames and every delta possible, the one-full start takes packed 8 and 11,
    // then 0 to 7.
    for (size_t i : best.frames) c.frames.push_back(packed[i]);
    c.frames.insert(c.frames.end(), std::make_move_iterator(packed.begin()),
                    std::make_move_iterator(packed.begin() + std::ptrdiff_t(count >= 2 ? count - 2 : 0)));
    c.bytes = Total(c.frames);
    return c;
}

// Judges by width and unit alone: if the unit's columns stop short of the row's end, the bytes
// beyond are blamed, otherwise the op limit.
std::string UnreachableWhy(const EncodedAnimation& a, int unit) {
    if (unit > 1 && encode::DeltaColumns(a.width, unit) * unit < RowBytes(a.width)) {
        return "pixels of a " + std::to_string(a.width) + "-pixel row that " + std::to_string(unit) +
               "-byte units do not reach change";
    }
    return "a column needs more than 255 ops";
}

}  // namespace

// Empty rules out only a format obstacle; encoding can still fail on the actual pixels.
std::string DeltaObstacle(const EncodedAnimation& animation, bool chunky) {
    if (IsTrueColour(animation)) {
        return "15- and 24-bit frames cannot be deltas (the plug-in reads chunky delta frames as 8-bit)";
    }
    if (chunky && animation.kind == ColourKind::Ham6) {
        return "HAM6 chunky frames cannot be deltas (the plug-in reads chunky delta frames as 8-bit, HAM6 as HAM8); "
               "--mode planar can";
    }
    return "";
}

std::optional<Layout> LayOut(const EncodedAnimation& a, const FrameTiming& timing, const LayoutRequest& request,
                             std::string& error) {
    std::vector<bool> layouts;
    // Tested first, so true colour overrides even a planar request.
    if (IsTrueColour(a) || request.layout == FrameLayout::Chunky) {
        layouts = {true};
    } else if (request.layout == FrameLayout::Planar) {
        layouts = {false};
    } else {
        layouts = {false, true};
    }
    // What will be packed, for the progress bar: every frame once per
    // variant, and up to three starts for each delta unit.
    struct Variant {
        bool chunky;
        int unit;
    };
    std::vector<Variant> variants;
    for (bool chunky : layouts) {
        const bool deltas = DeltaObstacle(a, chunky).empty();
        if (request.delta == 0 || request.delta == kDeltaAuto) variants.push_back({chunky, 0});
        // An explicit unit gets no full-frame variant beside it, so it fails rather than falling
        // back.
        if (request.delta > 0 && deltas) variants.push_back({chunky, request.delta});
        if (request.delta == kDeltaAuto && deltas && a.frames.size() > 1) {
            for (int unit : {1, 2, 4}) variants.push_back({chunky, unit});
        }
    }
    if (variants.empty()) {
        // Every allowed layout has an obstacle here, so the first one's reason will do.
        error = DeltaObstacle(a, layouts[0]);
        return std::nullopt;
    }
    size_t total = 0;
    // For n frames DeltaCandidate packs n - 2 deltas and at most five opening frames, hence n + 3.
    // Impossible deltas are not packed, so the count may end below the total.
    for (const Variant& v : variants) total += a.frames.size() + (v.unit > 0 ? 3 : 0);
    Packer packer(request, total);

    std::optional<Candidate> best;
    for (const Variant& v : variants) {
        auto c = v.unit == 0 ? std::optional<Candidate>(FullCandidate(a, v.chunky, packer))
                             : DeltaCandidate(a, v.chunky, v.unit, packer);
        // Strictly smaller, so on a tie the earlier variant stays: planar before chunky, full
        // frames before deltas.
        if (c && (!best || c->bytes < best->bytes)) best = std::move(c);
    }
    // Only an explicit unit can lead here, since full frames always give a candidate.
    if (!best) {
        error = "deltas of " + std::to_string(request.delta) + "-byte units cannot express these frames: " +
                UnreachableWhy(a, request.delta);
        return std::nullopt;
    }

    Layout out;
    out.chunky = best->chunky;
    out.deltaUnit = best->unit;
    out.fullFrames = best->fullFrames;
    out.bodyBytes = best->bytes;
    YafaBuilder& b = out.builder;
    b.info.width = uint16_t(a.width);
    b.info.height = uint16_t(a.height);
    b.info.depth = uint16_t(a.depth);
    b.info.frameCount = uint16_t(a.frames.size());
    b.info.frameMode = best->chunky ? YAFA_MODE_CHUNKY : YAFA_MODE_PLANAR;
    // The candidate's flags describe only its deltas; HAM and frame palettes belong to the
    // animation and hold for every variant.
    b.info.flags = uint16_t(best->flags | (IsHam(a) ? YAFA_FLAG_HAM : 0) | (a.framePalettes ? YAFA_FLAG_FRAME_PALETTE : 0));
    b.info.speed = timing.entries.empty() ? 1 : timing.entries[0];
    // Left empty, delays makes the builder omit TTBL, and the speed above serves all frames.
    if (!timing.uniform) b.delays = timing.entries;
    b.palette = a.palette;
    b.frames = std::move(best->frames);
    return out;
}

}  // namespace yafa::writer

#include "tools/repack.h"

#include <algorithm>
#include <bit>
#include <set>

#include "format/yafa_format.h"

namespace yafa::tool {
namespace {

using encode::ColourKind;

// The source's colours as one of the writer's kinds, with the depth its
// INFO gives them; nothing, with why set, for colours the writer has no kind
// for.
std::optional<ColourKind> KindOf(const StoredFrames& s, int& depth, std::string& why) {
    if (s.flags & YAFA_FLAG_HAM) {
        // A chunky delta file of depth 6 is shown as HAM8 with HAM6's 16
        // base colours, which no file of the writer's is.
        const bool ham8 = s.depth == 8 && s.colorCount == 64, ham6 = s.depth == 6 && s.colorCount == 16;
        if (ham8 || ham6) {
            depth = s.depth;
            return ham8 ? ColourKind::Ham8 : ColourKind::Ham6;
        }
        why = "HAM frames of depth " + std::to_string(s.depth) + " with " + std::to_string(s.colorCount) +
              " base colours";
        return std::nullopt;
    }
    if (s.depth == 15 || s.depth == 24) {
        if (!s.chunky()) {
            why = std::to_string(s.depth) + "-bit colour in bitplanes";
            return std::nullopt;
        }
        depth = s.depth;
        return s.depth == 15 ? ColourKind::Rgb15 : ColourKind::Rgb24;
    }
    if (s.depth < 1 || s.depth > 8) {
        why = "frames of depth " + std::to_string(s.depth);
        return std::nullopt;
    }
    // A chunky delta file is read at depth 8 with the palette blocks of its
    // own depth, which the colour count gives back.
    depth = s.colorCount >= 2 ? std::countr_zero(unsigned(s.colorCount)) : s.depth;
    return ColourKind::Palette;
}

// The palette up to its last entry that is not 0: entries never given are 0.
std::vector<uint32_t> Given(const std::array<uint32_t, 256>& palette) {
    size_t n = palette.size();
    while (n > 0 && palette[n - 1] == 0) --n;
    return {palette.begin(), palette.begin() + std::ptrdiff_t(n)};
}

int MostValues(const StoredFrames& s) {
    size_t most = 0;
    for (const auto& values : s.values) most = std::max(most, std::set<uint8_t>(values.begin(), values.end()).size());
    return int(most);
}

}  // namespace

writer::FrameLayout LayoutOf(const StoredFrames& source) {
    return source.chunky() ? writer::FrameLayout::Chunky : writer::FrameLayout::Planar;
}

std::optional<encode::EncodedAnimation> UnchangedAnimation(const StoredFrames& source,
                                                           std::span<const encode::RgbImage> shown,
                                                           writer::FrameLayout layout, std::string& why) {
    encode::EncodedAnimation a;
    const auto kind = KindOf(source, a.depth, why);
    if (!kind) return std::nullopt;
    if (layout == writer::FrameLayout::Planar) {
        if (source.valueBytes > 1) {
            why = std::to_string(a.depth) + "-bit colour in bitplanes";
            return std::nullopt;
        }
        for (const auto& values : source.values) {
            if (std::any_of(values.begin(), values.end(), [&](uint8_t v) { return v >> a.depth != 0; })) {
                why = "values that " + std::to_string(a.depth) + " bitplanes cannot hold";
                return std::nullopt;
            }
        }
    }
    a.kind = *kind;
    a.width = source.width;
    a.height = source.height;
    a.framePalettes = source.framePalettes();
    // With frame palettes the blocks replace the first colorCount entries of
    // every frame; the entries past them come from DRGB alone, which is
    // needed only when one of them is given.
    a.palette = source.palettes.empty() ? std::vector<uint32_t>{} : Given(source.palettes[0]);
    if (a.framePalettes && a.palette.size() <= size_t(source.colorCount)) a.palette.clear();
    a.colors = a.kind == ColourKind::Palette ? MostValues(source) : source.colorCount;
    for (size_t n = 0; n < source.values.size(); ++n) {
        encode::EncodedFrame& f = a.frames.emplace_back();
        f.values = source.values[n];
        if (a.framePalettes) {
            f.palette.assign(source.PaletteOf(n).begin(), source.PaletteOf(n).begin() + source.colorCount);
        }
        f.shown = shown[n];
    }
    return a;
}

std::optional<Unchanged> KeepFrames(const std::string& path, std::span<const encode::RgbImage> shown,
                                    writer::FrameLayout asked, std::string& why) {
    Unchanged u;
    if (!ReadStoredFrames(path, u.stored, why)) return std::nullopt;
    if (u.stored.values.size() != shown.size()) {
        why = path + " reads back with another number of frames";
        return std::nullopt;
    }
    u.layout = asked == writer::FrameLayout::Auto ? LayoutOf(u.stored) : asked;
    auto animation = UnchangedAnimation(u.stored, shown, u.layout, why);
    if (!animation) return std::nullopt;
    u.animation = std::move(*animation);
    return u;
}

bool SameFrames(const std::string& path, const StoredFrames& source, std::string& error) {
    // Frame by frame as the file decodes: a second copy of every frame
    // would double what the job holds.
    StoredFrames written;
    auto sameCount = [&](std::string& why) {
        if (size_t(written.frameCount) == source.values.size()) return true;
        why = path + " holds " + std::to_string(written.frameCount) + " frames";
        return false;
    };
    auto same = [&](size_t n, std::span<const uint8_t> values, const std::array<uint32_t, 256>& palette,
                    std::string& why) {
        if (!sameCount(why)) return false;
        const char* what = !std::ranges::equal(values, source.values[n]) ? "values"
                           : palette != source.PaletteOf(n)              ? "palette"
                                                                         : nullptr;
        if (what == nullptr) return true;
        why = "frame " + std::to_string(n) + " of " + path + " has other " + what + " than its source";
        return false;
    };
    return VisitStoredFrames(path, written, same, error) && sameCount(error);
}

}  // namespace yafa::tool

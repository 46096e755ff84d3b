#include "imageio/gif_frame_colours.h"

#include <algorithm>

#include "imageio/colour_index.h"
#include "imageio/quantize.h"

namespace yafa::imageio {
namespace {

// The changed pixels' own colours, in order of appearance, while they fit
// beside a slot for the unchanged ones; then the unchanged pixels' colours,
// so that they may be drawn too: all of them, or as many as leave a slot for
// the rest. False, with out untouched, when the changed ones do not fit.
bool InOwnColors(const Pixels& crop, const std::vector<uint8_t>& unchanged, bool anyUnchanged, ColoredRect& out) {
    const size_t room = anyUnchanged ? 255 : 256;
    ColorIndex own;
    std::vector<uint32_t> palette;
    for (size_t i = 0; i < crop.size(); ++i) {
        if (unchanged[i] != 0 || own.Find(crop[i]) >= 0) continue;
        if (own.size() >= room || !own.Add(crop[i])) return false;
        palette.push_back(crop[i]);
    }
    bool allFit = true;
    for (size_t i = 0; i < crop.size(); ++i) {
        if (unchanged[i] == 0 || own.Find(crop[i]) >= 0) continue;
        if (!own.Add(crop[i])) {
            allFit = false;
            break;
        }
        palette.push_back(crop[i]);
    }
    const int usable = allFit ? 256 : 255;
    out.index.resize(crop.size());
    for (size_t i = 0; i < crop.size(); ++i) {
        const int entry = own.Find(crop[i]);
        out.index[i] = entry >= 0 && entry < usable ? int16_t(entry) : kShown;
    }
    if (!allFit && palette.size() > 255) palette.resize(255);
    out.palette = std::move(palette);
    return true;
}

// Quantised, the whole rectangle. Unchanged pixels in long runs may stay as
// the screen shows them; single ones may not, as holes every few pixels
// would cost the compressor more than they save.
void Quantised(Pixels&& crop, std::vector<uint8_t>&& unchanged, bool dither, ColoredRect& out) {
    constexpr int kLongRun = 16;
    const Rect& r = out.rect;
    for (size_t start = 0; start < crop.size();) {
        const size_t rowEnd = (start / size_t(r.width) + 1) * size_t(r.width);
        size_t end = start;
        while (end < rowEnd && unchanged[end] != 0) ++end;
        if (end - start < kLongRun) std::fill(unchanged.begin() + ptrdiff_t(start), unchanged.begin() + ptrdiff_t(end), 0);
        start = end == start ? start + 1 : end;
    }
    out.index.resize(crop.size());
    Quantized q;
    if (!Quantize(crop, r.width, r.height, 256, dither, q, out.error)) return;
    out.palette = q.palette;
    for (size_t i = 0; i < crop.size(); ++i) out.index[i] = int16_t(q.indices[i]);
    out.source = std::move(crop);
    out.unchanged = std::move(unchanged);
}

}  // namespace

ColoredRect ColorFrame(const Pixels* previous, const Pixels& current, int width, int height, bool dither) {
    ColoredRect out;
    out.rect = previous == nullptr ? Rect{0, 0, width, height}
                                   : ChangedRect(previous->data(), current.data(), width, height);
    const Rect& r = out.rect;
    if (r.width == 0) return out;
    Pixels crop;
    std::vector<uint8_t> unchanged;
    crop.reserve(r.area());
    unchanged.reserve(r.area());
    bool anyUnchanged = false;
    for (int y = r.top; y < r.top + r.height; ++y) {
        const size_t row = size_t(y) * size_t(width);
        for (int x = r.left; x < r.left + r.width; ++x) {
            crop.push_back(current[row + size_t(x)]);
            const bool same = previous != nullptr && (*previous)[row + size_t(x)] == current[row + size_t(x)];
            unchanged.push_back(same ? 1 : 0);
            anyUnchanged = anyUnchanged || same;
        }
    }
    if (!InOwnColors(crop, unchanged, anyUnchanged, out)) Quantised(std::move(crop), std::move(unchanged), dither, out);
    return out;
}

}  // namespace yafa::imageio

/*
 * Compares a coloured rectangle with the screen and sorts its pixels into those to draw, those
 * that may be drawn and those to keep. PlanChange first classifies, then may turn kept pixels back
 * into drawn ones, then crops to the drawn pixels and writes them to the screen. That order
 * matters: the crop relies on the final needs, and the screen must hold the old colours until
 * every comparison is done. Frames must be planned in display order, since each starts from the
 * screen the last one left.
 */
#include "imageio/gif_change_plan.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace yafa::imageio {
namespace {

// The largest difference in one channel.
int ColorError(uint32_t a, uint32_t b) {
    // The channels become int before subtracting, so that a negative difference does not wrap.
    // 0x102030 against 0x132530 differs by 3, 5 and 0, giving 5.
    int worst = 0;
    for (int shift : {16, 8, 0}) worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return worst;
}

// The smallest rectangle around the pixels that must show their colour, in
// screen coordinates; width 0 when there are none.
Rect MustDrawRect(const Rect& r, const std::vector<PixelNeed>& need) {
    int left = r.left + r.width, right = -1, top = r.top + r.height, bottom = -1;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            if (need[size_t(y) * size_t(r.width) + size_t(x)] != PixelNeed::kColor) continue;
            left = std::min(left, r.left + x);
            right = std::max(right, r.left + x);
            top = std::min(top, r.top + y);
            bottom = r.top + y;
        }
    }
    if (right < 0) return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

PlannedChange PlanChange(ColoredRect&& c, Pixels& screen, bool first, int width) {
    PlannedChange out;
    out.error = std::move(c.error);
    if (!out.error.empty()) return out;
    const Rect& r = c.rect;
    // Pixels the colouring marked kShown keep this initial value.
    std::vector<PixelNeed> need(r.area(), PixelNeed::kKeep);
    std::vector<uint8_t> stays(r.area(), 0);
    std::array<bool, 256> drawn{};
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const size_t i = size_t(y) * size_t(r.width) + size_t(x);
            if (c.index[i] == kShown) continue;
            const uint32_t shown = screen[size_t(r.top + y) * size_t(width) + size_t(r.left + x)];
            const uint32_t color = c.palette[size_t(c.index[i])];
            if (!first && color == shown) {
                need[i] = PixelNeed::kEither;
            } else if (!first && !c.unchanged.empty() && c.unchanged[i] != 0 &&
                       ColorError(shown, c.source[i]) <= ColorError(color, c.source[i])) {
                stays[i] = 1;
            } else {
                need[i] = PixelNeed::kColor;
                drawn[size_t(c.index[i])] = true;
            }
        }
    }
    // A few pixels kept are holes that cost the compressor more than they
    // save; and transparency needs a table slot the drawn colours leave free.
    const size_t kept = size_t(std::count(stays.begin(), stays.end(), 1));
    // Fewer than one in 32 of the rectangle's pixels is too few: of 3200, 99 are drawn after all
    // and 100 stay.
    if (kept > 0 && (kept * 32 < stays.size() || std::count(drawn.begin(), drawn.end(), true) == 256)) {
        for (size_t i = 0; i < need.size(); ++i) {
            if (stays[i] != 0) need[i] = PixelNeed::kColor;
        }
    }
    out.rect = MustDrawRect(r, need);
    // A frame with nothing to draw still gets one transparent pixel, with an empty palette, and
    // leaves the screen untouched.
    if (out.rect.width == 0) {
        out.rect = Rect{0, 0, 1, 1};
        out.index = {kShown};
        out.need = {PixelNeed::kKeep};
        return out;
    }
    out.palette = std::move(c.palette);
    out.index.reserve(out.rect.area());
    out.need.reserve(out.rect.area());
    for (int y = out.rect.top; y < out.rect.top + out.rect.height; ++y) {
        for (int x = out.rect.left; x < out.rect.left + out.rect.width; ++x) {
            const size_t i = size_t(y - r.top) * size_t(r.width) + size_t(x - r.left);
            out.index.push_back(c.index[i]);
            out.need.push_back(need[i]);
            // Only drawn pixels change the screen; a kept one goes on showing its old colour,
            // which the next frame must compare with. The colour comes from out.palette because
            // c.palette has been moved from.
            if (need[i] == PixelNeed::kColor) screen[size_t(y) * size_t(width) + size_t(x)] = out.palette[size_t(c.index[i])];
        }
    }
    return out;
}

}  // namespace yafa::imageio

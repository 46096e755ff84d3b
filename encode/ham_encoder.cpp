#include "encode/ham_encoder.h"

#include <algorithm>
#include <map>

namespace yafa::encode {
namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb Unpack(uint32_t c) { return {int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255)}; }

int Distance(const Rgb& a, const Rgb& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

int BaseColors(HamKind kind) { return kind == HamKind::Ham8 ? 64 : 16; }
int ModifyBits(HamKind kind) { return kind == HamKind::Ham8 ? 6 : 4; }

}  // namespace

std::vector<uint32_t> ChooseHamPalette(std::span<const RgbImage> frames, HamKind kind, int /*effort*/) {
    // The most frequent colours at the modify precision.
    const int shift = 8 - ModifyBits(kind);
    std::map<uint32_t, uint64_t> counts;
    for (const RgbImage& f : frames) {
        for (size_t i = 0; i + 2 < f.rgb.size(); i += 3) {
            const uint32_t c = uint32_t(f.rgb[i] >> shift << shift) << 16 | uint32_t(f.rgb[i + 1] >> shift << shift) << 8 |
                               uint32_t(f.rgb[i + 2] >> shift << shift);
            ++counts[c];
        }
    }
    std::vector<std::pair<uint64_t, uint32_t>> byCount;
    for (const auto& [c, n] : counts) byCount.emplace_back(n, c);
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<uint32_t> palette(size_t(BaseColors(kind)), 0);
    for (size_t i = 0; i < palette.size() && i < byCount.size(); ++i) palette[i] = byCount[i].second;
    return palette;
}

HamFrame EncodeHamFrame(const RgbImage& image, std::span<const uint32_t> palette, HamKind kind, int /*effort*/) {
    const int bits = ModifyBits(kind);
    const int shift = 8 - bits;
    const int colors = BaseColors(kind);
    HamFrame out;
    out.values.resize(size_t(image.width) * size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        Rgb held;
        for (int x = 0; x < image.width; ++x) {
            const Rgb want = Unpack(image.Pixel(x, y));
            int bestValue = 0;
            Rgb bestColor;
            int best = -1;
            for (int i = 0; i < colors; ++i) {
                const Rgb c = Unpack(palette[size_t(i)]);
                const int d = Distance(c, want);
                if (best < 0 || d < best) best = d, bestValue = i, bestColor = c;
            }
            // Control codes 1, 2, 3 modify blue, red, green.
            const int wanted[3] = {want.b >> shift, want.r >> shift, want.g >> shift};
            for (int control = 1; control <= 3; ++control) {
                Rgb c = held;
                const int v = wanted[control - 1];
                (control == 1 ? c.b : control == 2 ? c.r : c.g) = v << shift;
                const int d = Distance(c, want);
                if (d < best) best = d, bestValue = control << bits | v, bestColor = c;
            }
            out.values[size_t(y) * size_t(image.width) + size_t(x)] = uint8_t(bestValue);
            held = bestColor;
        }
    }
    return out;
}

RgbImage DecodeHam(const HamFrame& frame, int width, int height, std::span<const uint32_t> palette, HamKind kind) {
    const int bits = ModifyBits(kind);
    const int shift = 8 - bits;
    const int mask = (1 << bits) - 1;
    RgbImage out;
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        Rgb held;
        for (int x = 0; x < width; ++x) {
            const int v = frame.values[size_t(y) * size_t(width) + size_t(x)];
            switch (v >> bits) {
                case 0: held = Unpack(size_t(v) < palette.size() ? palette[size_t(v)] : 0); break;
                case 1: held.b = (v & mask) << shift; break;
                case 2: held.r = (v & mask) << shift; break;
                case 3: held.g = (v & mask) << shift; break;
                default: break;
            }
            uint8_t* p = &out.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            p[0] = uint8_t(held.r);
            p[1] = uint8_t(held.g);
            p[2] = uint8_t(held.b);
        }
    }
    return out;
}

}  // namespace yafa::encode

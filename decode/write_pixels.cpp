#include "decode/write_pixels.h"

#include <cstring>

#include "container/yafa_anim.h"

namespace yafa {
namespace {

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// HAM: the top bits of each value choose between a palette colour and
// modifying one component of the colour held from the pixel to the left.
template <unsigned kControlShift>
void Ham(const YafaAnim& anim, const uint8_t* in, uint32_t* out, size_t width, size_t height) {
    constexpr unsigned kValueMask = (1u << kControlShift) - 1;
    constexpr unsigned kWiden = 8 - kControlShift;
    for (size_t y = 0; y < height; ++y) {
        uint32_t r = 0, g = 0, b = 0;
        for (size_t x = 0; x < width; ++x) {
            const unsigned v = *in++;
            const unsigned value = (v & kValueMask) << kWiden;
            switch (v >> kControlShift) {
                case 0: {
                    const uint32_t c = anim.palette[v];
                    r = c >> 16 & 0xFF;
                    g = c >> 8 & 0xFF;
                    b = c & 0xFF;
                    break;
                }
                case 1: b = value; break;
                case 2: r = value; break;
                case 3: g = value; break;
                default: break;  // HAM6 values of 64 and more hold the colour
            }
            *out++ = Rgb(r, g, b);
        }
    }
}

void Rgb15(const uint8_t* in, uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i, in += 2) {
        const unsigned v = unsigned(in[0]) << 8 | in[1];
        out[i] = Rgb((v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3);
    }
}

void Rgb24(const uint8_t* in, uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i, in += 3) out[i] = Rgb(in[0], in[1], in[2]);
}

void ExpandPalette(const uint32_t* palette, const uint8_t* in, uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = palette[in[i]];
}

}  // namespace

void WritePixels(const YafaAnim& anim, std::span<const uint8_t> chunky, std::span<uint8_t> out, int32_t bytesPerPixel) {
    if (out.empty() || bytesPerPixel == 0) return;
    const size_t width = size_t(anim.width);
    const size_t height = size_t(anim.height);
    const size_t count = width * height;
    const bool ham = (anim.flags & YAFA_FLAG_HAM) != 0;
    // The rules below write every pixel; they run only when the buffer holds
    // the pixels and the ChunkyBuffer holds the values they read.
    auto fits = [&](size_t outBytes, size_t inBytes) { return out.size() >= count * outBytes && chunky.size() >= count * inBytes; };
    auto* pixels = reinterpret_cast<uint32_t*>(out.data());
    const uint8_t* in = chunky.data();

    if (ham && (anim.depth == 8 || anim.depth == 6)) {
        if (bytesPerPixel == 4 && fits(4, 1)) {
            if (anim.depth == 8) {
                Ham<6>(anim, in, pixels, width, height);
            } else {
                Ham<4>(anim, in, pixels, width, height);
            }
            return;
        }
    } else if (!ham && anim.depth == 24) {
        if (bytesPerPixel == 4 && fits(4, 3)) return Rgb24(in, pixels, count);
    } else if (!ham && anim.depth == 15) {
        if (bytesPerPixel == 4 && fits(4, 2)) return Rgb15(in, pixels, count);
    } else if (!ham && anim.depth <= 8) {
        if (bytesPerPixel == 4 && fits(4, 1)) return ExpandPalette(anim.palette, in, pixels, count);
        if (bytesPerPixel == 1 && fits(1, 1)) {
            if (count > 0) std::memcpy(out.data(), in, count);
            return;
        }
    }
    std::memset(out.data(), 0, out.size());
}

}  // namespace yafa

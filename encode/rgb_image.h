// A true-colour image as the encoders take it: what the tool's readers
// (GIF, WebP, PNG, YAFA through the plug-in) hand to the writing side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace yafa::encode {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel (red, green, blue), rows without padding

    uint32_t Pixel(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Peak signal-to-noise ratio in dB over all three components; infinity for
// identical images. Both images must have the same size.
double Psnr(const RgbImage& a, const RgbImage& b);

}  // namespace yafa::encode

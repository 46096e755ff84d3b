// HAM6 and HAM8 encoding: a base palette and, for every pixel, either a
// palette entry or one modified component, chosen together along each row.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "encode/rgb_image.h"

namespace yafa::encode {

enum class HamKind { Ham6, Ham8 };

struct HamFrame {
    std::vector<uint8_t> values;  // one HAM value a pixel, width x height, as the decoder reads them
};

// effort 1..9 trades time for quality (encode/ham_effort.h); 5 is the default.
// Everything is deterministic: the same input gives the same output everywhere.

// One base palette (16 entries for HAM6, 64 for HAM8, 0x00RRGGBB) serving all
// frames. When the frames hold no more colours than that, they are the palette.
std::vector<uint32_t> ChooseHamPalette(std::span<const RgbImage> frames, HamKind kind, int effort);
// One frame encoded against that palette; entries missing from it count as
// black. dither: error diffusion, which trades some PSNR for smooth gradients.
HamFrame EncodeHamFrame(const RgbImage& image, std::span<const uint32_t> palette, HamKind kind, int effort,
                        bool dither = false);
// What the decoder shows for those values: for tests, PSNR and verification.
RgbImage DecodeHam(const HamFrame& frame, int width, int height, std::span<const uint32_t> palette, HamKind kind);

}  // namespace yafa::encode

/*
 * Passes one picture to encode::QuantizeFrames as a batch of one, its pixels unpacked to R, G, B
 * bytes, and moves the single result's palette and indices into out, which stays untouched when
 * the quantiser fails.
 */
#include "imageio/quantize.h"

#include "encode/quantize.h"

namespace yafa::imageio {

bool Quantize(const std::vector<uint32_t>& rgb, int width, int height, int maxColors, bool dither, Quantized& out,
              std::string& error) {
    encode::RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.reserve(rgb.size() * 3);
    for (uint32_t c : rgb) image.rgb.insert(image.rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    std::vector<encode::QuantizedFrame> frames;
    if (!encode::QuantizeFrames({&image, 1}, maxColors, dither, 1, frames, error)) return false;
    out.palette = std::move(frames[0].palette);
    out.indices = std::move(frames[0].indices);
    return true;
}

}  // namespace yafa::imageio

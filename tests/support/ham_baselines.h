// What the HAM encoder is measured against, in the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "encode/ham_encoder.h"
#include "encode/rgb_image.h"
#include "imageio/quantize.h"

namespace yafa::test {

struct GreedyHam {
    std::vector<uint32_t> palette;
    encode::HamFrame frame;
};

// The plain HAM encoder: a median-cut palette of the image's colours, and
// for each pixel the best of the palette entries and the three modify
// choices (each component to its nearest level), judged by squared error
// on that pixel alone.
GreedyHam EncodeGreedyHam(const encode::RgbImage& image, encode::HamKind kind);

// The image quantised to at most colors colours by the tool's quantiser
// (libimagequant), without dithering; nothing when the quantiser fails.
std::optional<imageio::Quantized> QuantiseImage(const encode::RgbImage& image, int colors);

// The image in 256 colours by the tool's quantiser, without dithering.
encode::RgbImage Quantise256(const encode::RgbImage& image);

}  // namespace yafa::test

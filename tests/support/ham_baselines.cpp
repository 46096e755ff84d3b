/*
 * Makes simple encodings of an image for others to be measured against. One path cuts a palette
 * and then picks, pixel by pixel, the HAM code nearest to the wanted colour, with no look ahead;
 * the other reduces the image to a plain palette and can turn the result back into RGB.
 */
#include "support/ham_baselines.h"

#include <algorithm>

#include "encode/median_cut.h"

namespace yafa::test {
namespace {

uint32_t SquaredError(uint32_t a, uint32_t b) {
    uint32_t sum = 0;
    for (int at : {16, 8, 0}) {
        const int d = int(a >> at & 0xFF) - int(b >> at & 0xFF);
        sum += uint32_t(d * d);
    }
    return sum;
}

}  // namespace

GreedyHam EncodeGreedyHam(const encode::RgbImage& image, encode::HamKind kind) {
    const bool ham6 = kind == encode::HamKind::Ham6;
    // Data bits of a code, below its two control bits; widen is what a level lacks to fill 8 bits.
    const uint32_t shift = ham6 ? 4 : 6;
    const uint32_t widen = 8 - shift;
    const int size = ham6 ? 16 : 64;
    std::vector<encode::WeightedColour> colours;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) colours.push_back({image.Pixel(x, y), 1});
    GreedyHam out;
    out.palette = encode::MedianCut(colours, size);
    // The search below reads all size entries, so a shorter palette is filled up with black.
    out.palette.resize(size_t(size), 0);
    out.frame.values.reserve(colours.size());
    for (int y = 0; y < image.height; ++y) {
        // Each row starts from black, so no choice carries over from the row above.
        uint32_t held = 0;
        for (int x = 0; x < image.width; ++x) {
            const uint32_t want = image.Pixel(x, y);
            uint32_t bestColour = out.palette[0];
            uint8_t bestValue = 0;
            for (int i = 1; i < size; ++i) {
                // Strictly less, here and below: on a tie the earlier candidate stays, so palette
                // entries win over changes to the held colour.
                if (SquaredError(out.palette[size_t(i)], want) < SquaredError(bestColour, want)) {
                    bestColour = out.palette[size_t(i)];
                    bestValue = uint8_t(i);
                }
            }
            // Blue, red, green: the control values 1, 2, 3.
            const uint32_t at[3] = {0, 16, 8};
            for (uint32_t control = 1; control <= 3; ++control) {
                const uint32_t bits = at[control - 1];
                // Rounds to the nearest level and caps it: in HAM6, 156 gives (156 + 8) >> 4 = 10,
                // while 255 would give 16 and is held at 15.
                const uint32_t level = std::min<uint32_t>(((want >> bits & 0xFF) + (1u << widen >> 1)) >> widen,
                                                          (1u << shift) - 1);
                const uint32_t colour = (held & ~(0xFFu << bits)) | level << widen << bits;
                if (SquaredError(colour, want) < SquaredError(bestColour, want)) {
                    bestColour = colour;
                    // In HAM6, control 2 with level 10 gives 2 << 4 | 10 = 42.
                    bestValue = uint8_t(control << shift | level);
                }
            }
            held = bestColour;
            out.frame.values.push_back(bestValue);
        }
    }
    return out;
}

std::optional<imageio::Quantized> QuantiseImage(const encode::RgbImage& image, int colors) {
    std::vector<uint32_t> rgb;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) rgb.push_back(image.Pixel(x, y));
    imageio::Quantized q;
    std::string error;
    if (!imageio::Quantize(rgb, image.width, image.height, colors, false, q, error)) return std::nullopt;
    return q;
}

// On failure the result is a default image, so callers need to check for that.
encode::RgbImage Quantise256(const encode::RgbImage& image) {
    const std::optional<imageio::Quantized> q = QuantiseImage(image, 256);
    if (!q) return {};
    encode::RgbImage out{image.width, image.height, {}};
    out.rgb.reserve(image.rgb.size());
    for (uint8_t i : q->indices) {
        const uint32_t c = q->palette[i];
        out.rgb.insert(out.rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    return out;
}

}  // namespace yafa::test

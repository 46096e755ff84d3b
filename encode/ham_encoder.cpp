/*
 * Turns a picture into one HAM byte per pixel, and such bytes back into RGB. Encoding picks one of
 * three row coders from the dither flag and the effort settings, then feeds it the rows from the
 * top. Decoding starts each row from black, as the exact search does, so a row's colours never
 * depend on the row above.
 */
#include "encode/ham_encoder.h"

#include "encode/ham_dither_coder.h"
#include "encode/ham_effort.h"
#include "encode/ham_exact_coder.h"
#include "encode/ham_row_coder.h"

namespace yafa::encode {

HamFrame EncodeHamFrame(const RgbImage& image, std::span<const uint32_t> palette, HamKind kind, int effort, bool dither) {
    const HamEffort settings = HamEffortFor(effort);
    HamFrame frame;
    if (image.width <= 0 || image.height <= 0) return frame;
    const size_t width = size_t(image.width);
    frame.values.resize(width * size_t(image.height));
    auto codeRows = [&](auto& coder) {
        for (size_t y = 0; y < size_t(image.height); ++y)
            coder.Encode(&image.rgb[y * width * 3], image.width, &frame.values[y * width]);
    };
    // Dithering takes only the beam width from the settings, so the exact search flags have no
    // effect here. One coder must see the rows in order, since it carries errors down.
    if (dither) {
        HamDitherCoder coder(palette, kind, settings.beam, image.width);
        for (size_t y = 0; y < size_t(image.height); ++y) coder.Encode(&image.rgb[y * width * 3], &frame.values[y * width]);
    } else if (kind == HamKind::Ham6 ? settings.exactHam6 : settings.exactHam8) {
        HamExactCoder coder(palette, kind);
        codeRows(coder);
    } else {
        HamRowCoder coder(palette, kind, settings.beam, settings.levels, settings.ahead);
        codeRows(coder);
    }
    return frame;
}

RgbImage DecodeHam(const HamFrame& frame, int width, int height, std::span<const uint32_t> palette, HamKind kind) {
    RgbImage image;
    if (width <= 0 || height <= 0) return image;
    image.width = width;
    image.height = height;
    image.rgb.resize(size_t(width) * size_t(height) * 3);
    const uint32_t shift = uint32_t(HamControlShift(kind));
    const uint32_t mask = (1u << shift) - 1;
    for (size_t y = 0, i = 0; y < size_t(height); ++y) {
        uint32_t held = 0;
        for (int x = 0; x < width; ++x, ++i) {
            // Values past the end of a short frame read as 0, which loads entry 0 rather than
            // holding the colour.
            const uint32_t v = i < frame.values.size() ? frame.values[i] : 0;
            // For HAM6, 0x2A gives level 10 << 4 = 160 and control 2: red becomes 160, green and
            // blue stay.
            const uint32_t level = (v & mask) << (8 - shift);
            switch (v >> shift) {
                case 0: held = v < palette.size() ? palette[v] & 0xFFFFFFu : 0; break;
                case 1: held = (held & 0xFFFF00u) | level; break;
                case 2: held = (held & 0x00FFFFu) | level << 16; break;
                case 3: held = (held & 0xFF00FFu) | level << 8; break;
                default: break;  // HAM6 values of 64 and more hold the colour
            }
            image.rgb[i * 3] = uint8_t(held >> 16);
            image.rgb[i * 3 + 1] = uint8_t(held >> 8);
            image.rgb[i * 3 + 2] = uint8_t(held);
        }
    }
    return image;
}

}  // namespace yafa::encode

#include "encode/quantize.h"

#include <libimagequant.h>

#include <memory>

namespace yafa::encode {
namespace {

struct AttrDeleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct HistogramDeleter {
    void operator()(liq_histogram* h) const { liq_histogram_destroy(h); }
};
struct ImageDeleter {
    void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct ResultDeleter {
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};
using Image = std::unique_ptr<liq_image, ImageDeleter>;

std::vector<uint8_t> Rgba(const RgbImage& image) {
    std::vector<uint8_t> rgba(size_t(image.width) * size_t(image.height) * 4);
    for (size_t i = 0, j = 0; j < rgba.size(); i += 3, j += 4) {
        rgba[j] = image.rgb[i];
        rgba[j + 1] = image.rgb[i + 1];
        rgba[j + 2] = image.rgb[i + 2];
        rgba[j + 3] = 0xFF;
    }
    return rgba;
}

}  // namespace

bool QuantizeFrames(std::span<const RgbImage> frames, int maxColors, bool dither, std::vector<QuantizedFrame>& out,
                    std::string& error) {
    std::unique_ptr<liq_attr, AttrDeleter> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), maxColors) != LIQ_OK) {
        error = "cannot start the colour quantiser";
        return false;
    }
    std::unique_ptr<liq_histogram, HistogramDeleter> histogram(liq_histogram_create(attr.get()));
    // One frame in memory at a time: the histogram keeps what it needs.
    for (const RgbImage& frame : frames) {
        std::vector<uint8_t> pixels = Rgba(frame);
        const Image image(liq_image_create_rgba(attr.get(), pixels.data(), frame.width, frame.height, 0));
        if (!histogram || !image || liq_histogram_add_image(histogram.get(), attr.get(), image.get()) != LIQ_OK) {
            error = "the colour quantiser cannot take a " + std::to_string(frame.width) + " x " +
                    std::to_string(frame.height) + " frame";
            return false;
        }
    }
    liq_result* raw = nullptr;
    if (frames.empty() || liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK) {
        error = "the colour quantiser failed";
        return false;
    }
    std::unique_ptr<liq_result, ResultDeleter> result(raw);
    liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
    out.assign(frames.size(), QuantizedFrame{});
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<uint8_t> pixels = Rgba(frames[f]);
        const Image image(liq_image_create_rgba(attr.get(), pixels.data(), frames[f].width, frames[f].height, 0));
        out[f].indices.resize(size_t(frames[f].width) * size_t(frames[f].height));
        if (!image ||
            liq_write_remapped_image(result.get(), image.get(), out[f].indices.data(), out[f].indices.size()) != LIQ_OK) {
            error = "the colour quantiser could not map frame " + std::to_string(f);
            return false;
        }
        const liq_palette* palette = liq_get_palette(result.get());
        for (unsigned i = 0; i < palette->count; ++i) {
            const liq_color& c = palette->entries[i];
            out[f].palette.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
    }
    return true;
}

}  // namespace yafa::encode

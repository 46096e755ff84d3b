/*
 * Reduces RGB frames to palette indices in two phases: the quantiser first learns one result from
 * the input, then that result maps each frame in turn. A lone frame serves both phases through the
 * same image object; several frames are fed to a histogram and expanded to RGBA a second time for
 * mapping. The quantiser's objects are held by smart pointers, so every early return frees them.
 * Failures return false with a message in error.
 */
#include "encode/quantize.h"

#include <libimagequant.h>

#include <memory>

// libimagequant parallelises with libgomp, whose thread count is a setting of
// the calling thread's.
extern "C" void omp_set_num_threads(int);

namespace yafa::encode {
namespace {

// The library's objects must go back through its own destroy functions. unique_ptr calls a deleter
// only for a non-null pointer, so a failed create needs no special case.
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
    // Widening each factor first keeps the product out of int arithmetic. A 2 x 1 image has 6
    // bytes of rgb and gets 8 here, with i at 0 and 3 and j at 0 and 4.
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

bool QuantizeFrames(std::span<const RgbImage> frames, int maxColors, bool dither, unsigned threads,
                    std::vector<QuantizedFrame>& out, std::string& error) {
    // This setting stays with the calling thread after the return; 0 leaves it as it was.
    if (threads > 0) omp_set_num_threads(int(threads));
    std::unique_ptr<liq_attr, AttrDeleter> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), maxColors) != LIQ_OK) {
        error = "cannot start the colour quantiser";
        return false;
    }
    // frames[0] is read further down, even for an error message, so an empty run has to end here.
    if (frames.empty()) {
        error = "the colour quantiser has no frame to work on";
        return false;
    }
    auto cannotTake = [&](const RgbImage& frame) {
        error = "the colour quantiser cannot take a " + std::to_string(frame.width) + " x " +
                std::to_string(frame.height) + " frame";
        return false;
    };
    // One frame is quantised from itself and mapped with what that learnt;
    // more go through a histogram, which keeps what it needs of each, so
    // that only one frame's pixels are in memory at a time.
    std::vector<uint8_t> single;
    // The image refers to the pixels in single without copying them. Declared after it, it is
    // destroyed first.
    Image singleImage;
    liq_result* raw = nullptr;
    if (frames.size() == 1) {
        single = Rgba(frames[0]);
        singleImage.reset(liq_image_create_rgba(attr.get(), single.data(), frames[0].width, frames[0].height, 0));
        if (!singleImage) return cannotTake(frames[0]);
        if (liq_image_quantize(singleImage.get(), attr.get(), &raw) != LIQ_OK) raw = nullptr;
    } else {
        std::unique_ptr<liq_histogram, HistogramDeleter> histogram(liq_histogram_create(attr.get()));
        for (const RgbImage& frame : frames) {
            std::vector<uint8_t> pixels = Rgba(frame);
            const Image image(liq_image_create_rgba(attr.get(), pixels.data(), frame.width, frame.height, 0));
            // A failed histogram creation is caught here as well: this branch has at least two
            // frames, so the loop runs before the histogram is quantised.
            if (!histogram || !image || liq_histogram_add_image(histogram.get(), attr.get(), image.get()) != LIQ_OK) {
                return cannotTake(frame);
            }
        }
        // Both branches leave raw null on failure, so one check below serves them.
        if (liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK) raw = nullptr;
    }
    if (raw == nullptr) {
        error = "the colour quantiser failed on a " + std::to_string(frames[0].width) + " x " +
                std::to_string(frames[0].height) + " frame";
        return false;
    }
    std::unique_ptr<liq_result, ResultDeleter> result(raw);
    liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
    // Earlier contents of out are dropped. A failure in the loop leaves the frames before f filled
    // in.
    out.assign(frames.size(), QuantizedFrame{});
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<uint8_t> pixels;
        Image image;
        // Only a lone frame gets here with an image ready; its pixels are still held by single.
        if (singleImage) {
            image = std::move(singleImage);
        } else {
            pixels = Rgba(frames[f]);
            image.reset(liq_image_create_rgba(attr.get(), pixels.data(), frames[f].width, frames[f].height, 0));
        }
        out[f].indices.resize(size_t(frames[f].width) * size_t(frames[f].height));
        if (!image ||
            liq_write_remapped_image(result.get(), image.get(), out[f].indices.data(), out[f].indices.size()) != LIQ_OK) {
            error = "the colour quantiser could not map frame " + std::to_string(f);
            return false;
        }
        // The palette is final only after the remapping.
        const liq_palette* palette = liq_get_palette(result.get());
        for (unsigned i = 0; i < palette->count; ++i) {
            const liq_color& c = palette->entries[i];
            // Entries keep their order, so index i means palette[i]. Red 0x12, green 0x34 and blue
            // 0x56 pack to 0x123456; alpha is dropped.
            out[f].palette.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
        }
    }
    return true;
}

}  // namespace yafa::encode

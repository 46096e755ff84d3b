/*
 * Reduces one true-colour frame to a palette and one index per pixel with libimagequant. Quantize
 * expands the pixels to RGBA, builds the attribute, image and result objects in that order,
 * remaps, and only then reads the palette. Each library object sits in a unique_ptr, so the early
 * error returns release what was made so far.
 */
#include "tools/quantize.h"

#include <libimagequant.h>

#include <memory>

// libimagequant parallelises with libgomp, which would start a team of one
// thread per core under every encoding thread; its thread count is a
// per-thread setting of libgomp's.
extern "C" void omp_set_num_threads(int);

namespace yafa::tool {
namespace {

// The thread_local flag makes the call happen once on each thread that quantises, since a setting
// made on one thread does not reach the others.
void KeepQuantiserOnThisThread() {
    thread_local bool bounded = false;
    if (!bounded) omp_set_num_threads(1);
    bounded = true;
}

struct AttrDeleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct ImageDeleter {
    void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct ResultDeleter {
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};

}  // namespace

// rgb must hold width x height pixels, as the library reads that many. out is untouched until
// quantisation succeeds, but a failed remapping leaves its indices resized.
bool Quantize(const std::vector<uint32_t>& rgb, int width, int height, int maxColors, bool dither, Quantized& out,
              std::string& error) {
    KeepQuantiserOnThisThread();
    std::vector<uint8_t> rgba(rgb.size() * 4);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgba[4 * i] = uint8_t(rgb[i] >> 16);
        rgba[4 * i + 1] = uint8_t(rgb[i] >> 8);
        rgba[4 * i + 2] = uint8_t(rgb[i]);
        // Full alpha makes every pixel opaque, so the alpha dropped from the palette below carries
        // nothing.
        rgba[4 * i + 3] = 0xFF;
    }
    std::unique_ptr<liq_attr, AttrDeleter> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), maxColors) != LIQ_OK) {
        error = "cannot start the colour quantiser";
        return false;
    }
    // The image refers to rgba without copying it, so rgba is declared earlier and outlives it.
    std::unique_ptr<liq_image, ImageDeleter> image(liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
    liq_result* raw = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) {
        error = "the colour quantiser failed on a " + std::to_string(width) + " x " + std::to_string(height) + " frame";
        return false;
    }
    std::unique_ptr<liq_result, ResultDeleter> result(raw);
    liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
    out.indices.resize(rgb.size());
    if (liq_write_remapped_image(result.get(), image.get(), out.indices.data(), out.indices.size()) != LIQ_OK) {
        error = "the colour quantiser could not map a frame";
        return false;
    }
    // The palette is final only after the remapping.
    const liq_palette* palette = liq_get_palette(result.get());
    out.palette.clear();
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color& c = palette->entries[i];
        out.palette.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
    }
    return true;
}

}  // namespace yafa::tool

/*
 * Reads a PNG with libpng's simplified interface, as 8-bit RGB or as indices with a colour map,
 * and packs RGB pixels into 0xRRGGBB words. A file that cannot be read gives an empty Png.
 */
#include "support/png_read.h"

#include <png.h>

#include <cstring>

namespace yafa::test {

Png ReadPng(const std::string& path, bool indexed) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Png png;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
    // Must come before format is overwritten with the wanted layout, as it still describes the
    // file here.
    png.storedAsPalette = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.format = indexed ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGB;
    png.width = image.width;
    png.height = image.height;
    // The size macros work from image.format, so it must be set first.
    png.pixels.resize(PNG_IMAGE_SIZE(image));
    png.colormap.resize(indexed ? PNG_IMAGE_COLORMAP_SIZE(image) : 0);
    if (!png_image_finish_read(&image, nullptr, png.pixels.data(), 0, indexed ? png.colormap.data() : nullptr)) {
        return Png{};
    }
    // Taken after the read, which sets the number of entries really used.
    png.colormapEntries = image.colormap_entries;
    return png;
}

// Expects pixels read with indexed false, three bytes each.
std::vector<uint32_t> PngPixels(const Png& png) {
    std::vector<uint32_t> out(png.pixels.size() / 3);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = uint32_t(png.pixels[3 * i]) << 16 | uint32_t(png.pixels[3 * i + 1]) << 8 | png.pixels[3 * i + 2];
    }
    return out;
}

}  // namespace yafa::test

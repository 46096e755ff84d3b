/*
 * Turns 32-bit pixels, or 8-bit indices with a palette, into PNG through libpng's simplified API.
 * Both writers unpack their colours into R, G, B bytes, describe the picture with Image and leave
 * the writing and error text to Finish.
 */
#include "tools/png_writer.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace yafa::tool {
namespace {

png_image Image(uint32_t width, uint32_t height, png_uint_32 format) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    return image;
}

// The zero row stride tells libpng that rows are tightly packed, so pixels must hold width x
// height entries without padding.
bool Finish(png_image& image, std::FILE* out, const void* pixels, const void* colormap, std::string& error) {
    const int ok = png_image_write_to_stdio(&image, out, 0, pixels, 0, colormap);
    if (!ok) error = image.message;
    png_image_free(&image);
    return ok != 0;
}

}  // namespace

bool WriteRgbPng(std::FILE* out, const uint32_t* pixels, uint32_t width, uint32_t height, std::string& error) {
    // Widening before multiplying matters: 65536 x 65536 would wrap to 0 in 32 bits.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        // 0x00123456 becomes the bytes 12, 34, 56; the top byte is dropped.
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    png_image image = Image(width, height, PNG_FORMAT_RGB);
    return Finish(image, out, rgb.data(), nullptr, error);
}

bool WriteIndexedPng(std::FILE* out, const uint8_t* indices, const uint32_t* palette, uint32_t width,
                     uint32_t height, std::string& error) {
    std::vector<uint8_t> colormap(256 * 3);
    for (size_t i = 0; i < 256; ++i) {
        colormap[3 * i] = uint8_t(palette[i] >> 16);
        colormap[3 * i + 1] = uint8_t(palette[i] >> 8);
        colormap[3 * i + 2] = uint8_t(palette[i]);
    }
    png_image image = Image(width, height, PNG_FORMAT_RGB_COLORMAP);
    // Image leaves this at 0, and libpng needs the count to read the colormap.
    image.colormap_entries = 256;
    return Finish(image, out, indices, colormap.data(), error);
}

}  // namespace yafa::tool

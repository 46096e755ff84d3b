/*
 * Turns pixel arrays into complete PNG files held in a byte vector. The RGB and palette encoders
 * unpack 0x00RRGGBB words into R, G, B bytes, describe the picture through Image and end in
 * Finish, which makes the libpng call. The compact encoder renumbers its indices first and then
 * goes through the palette encoder. Nothing is kept between calls.
 */
#include "imageio/png_writer.h"

#include <png.h>

#include <array>
#include <cstring>
#include <unordered_map>

namespace yafa::imageio {
namespace {

// libpng's simplified API wants the structure zeroed, its opaque pointer null and the version set
// before any call. A palette format also needs colormap_entries, which stays 0 here for the caller
// to set.
png_image Image(uint32_t width, uint32_t height, png_uint_32 format) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    return image;
}

// One compression into a buffer of the largest size the image can take.
bool Finish(png_image& image, const void* pixels, const void* colormap, std::vector<uint8_t>& png,
            std::string& error) {
    // The bound counts the colour map too, so colormap_entries must be set by now. size goes in as
    // the room available and comes back as the bytes written.
    png.resize(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t size = png.size();
    const int ok = png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, colormap);
    if (ok) {
        png.resize(size);
    } else {
        error = std::string("PNG encoder: ") + image.message;
    }
    png_image_free(&image);
    return ok != 0;
}

}  // namespace

bool EncodeRgbPng(const uint32_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& png,
                  std::string& error) {
    // Widening before the multiplication matters: 65536 x 65536 is 0 in 32 bits.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    png_image image = Image(width, height, PNG_FORMAT_RGB);
    return Finish(image, rgb.data(), nullptr, png, error);
}

bool EncodeIndexedPng(const uint8_t* indices, const uint32_t* palette, uint32_t entries, uint32_t width,
                      uint32_t height, std::vector<uint8_t>& png, std::string& error) {
    std::vector<uint8_t> colormap(size_t(entries) * 3);
    for (size_t i = 0; i < entries; ++i) {
        colormap[3 * i] = uint8_t(palette[i] >> 16);
        colormap[3 * i + 1] = uint8_t(palette[i] >> 8);
        colormap[3 * i + 2] = uint8_t(palette[i]);
    }
    png_image image = Image(width, height, PNG_FORMAT_RGB_COLORMAP);
    image.colormap_entries = entries;
    return Finish(image, indices, colormap.data(), png, error);
}

bool EncodeCompactPalettePng(const uint8_t* indices, const uint32_t* palette, uint32_t width, uint32_t height,
                             std::vector<uint8_t>& png, std::string& error) {
    // Entries in order of first use; indices of one colour share an entry.
    std::array<int, 256> slot;
    // -1 marks an index not met yet, so the map is searched once per index and not once per pixel.
    slot.fill(-1);
    std::unordered_map<uint32_t, uint8_t> entryOf;
    std::vector<uint32_t> used;
    const size_t pixels = size_t(width) * height;
    std::vector<uint8_t> compact(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        int& s = slot[indices[i]];
        if (s < 0) {
            const uint32_t rgb = palette[indices[i]] & 0xFFFFFF;
            // emplace leaves a known colour's entry alone. With palette[3] equal to palette[9],
            // the indices 7, 3, 7, 9 become 0, 1, 0, 1 and two colours are kept. A new entry's
            // number is at most 255, as there are only 256 indices.
            const auto [it, added] = entryOf.emplace(rgb, uint8_t(used.size()));
            if (added) used.push_back(rgb);
            s = it->second;
        }
        compact[i] = uint8_t(s);
    }
    // A picture without pixels uses no colour, yet a palette needs at least one entry.
    if (used.empty()) used.push_back(0);
    return EncodeIndexedPng(compact.data(), used.data(), uint32_t(used.size()), width, height, png, error);
}

}  // namespace yafa::imageio

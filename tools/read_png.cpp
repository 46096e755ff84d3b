// PNG frames through libpng's simplified reader.
#include <png.h>

#include <cstring>

#include "tools/create_input.h"

namespace yafa::tool {

bool ReadPng(const std::string& path, std::vector<InputFrame>& out, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = "cannot read " + path + " (" + image.message + ")";
        return false;
    }
    // Only the header has been read so far, so an oversized picture is refused before its pixel
    // buffer is allocated. From here on the image owns libpng's reading state, which an early
    // return has to free.
    error = SizeProblem(path, image.width, image.height);
    if (!error.empty()) {
        png_image_free(&image);
        return false;
    }
    // Asks libpng to convert whatever the file holds to 8-bit RGB. It must be set before
    // PNG_IMAGE_SIZE, which depends on it: 10 x 4 pixels need 120 bytes.
    image.format = PNG_FORMAT_RGB;
    InputFrame frame;
    frame.image.width = int(image.width);
    frame.image.height = int(image.height);
    frame.image.rgb.resize(PNG_IMAGE_SIZE(image));
    // Transparent pixels come out composed over this background.
    const png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, frame.image.rgb.data(), 0, nullptr)) {
        error = "cannot read " + path + " (" + image.message + ")";
        png_image_free(&image);
        return false;
    }
    frame.origin = path;
    // A successful finish has already released libpng's state, so nothing is left to free here.
    out.push_back(std::move(frame));
    return true;
}

}  // namespace yafa::tool

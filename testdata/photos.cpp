/*
 * Finds JPEG photographs in a directory and turns them into small RGB pictures. A request decodes
 * the whole file, picks a source window of the target's aspect ratio and averages it down to the
 * wanted size. A still is the pan with no travel, so both share one path. Nothing is cached: each
 * call reads and decodes its file again.
 */
#include "testdata/photos.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <jpeglib.h>

namespace yafa::testdata {
namespace {

std::optional<encode::RgbImage> ReadJpeg(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return std::nullopt;
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    // The error manager must be in place before jpeg_create_decompress, which can already report
    // through it.
    info.err = jpeg_std_error(&err);
    // The default error handler exits; these files come from a package, so a
    // failure here is a broken installation and stopping the test is right.
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    // This goes between the two calls: jpeg_read_header sets the default colour space, and
    // jpeg_start_decompress fixes the output format. The buffer below counts on three bytes a
    // pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    encode::RgbImage image;
    image.width = int(info.output_width);
    image.height = int(info.output_height);
    image.rgb.resize(size_t(image.width) * size_t(image.height) * 3);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
    // row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &image.rgb[size_t(info.output_scanline) * size_t(image.width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

// Box filter of the source window (x0, y0, w, h) down to width x height.
encode::RgbImage Scale(const encode::RgbImage& src, double x0, double y0, double w, double h, int width, int height) {
    encode::RgbImage out;
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        // Neighbouring output rows share their edge, so none is skipped or counted twice: 10
        // source rows into 4 give 0-1, 2-4, 5-6 and 7-9. When enlarging, the lower bound sy0 + 1
        // keeps at least one row, so n below is never 0.
        const int sy0 = std::clamp(int(y0 + h * y / height), 0, src.height - 1);
        const int sy1 = std::clamp(int(y0 + h * (y + 1) / height), sy0 + 1, src.height);
        for (int x = 0; x < width; ++x) {
            const int sx0 = std::clamp(int(x0 + w * x / width), 0, src.width - 1);
            const int sx1 = std::clamp(int(x0 + w * (x + 1) / width), sx0 + 1, src.width);
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (int sy = sy0; sy < sy1; ++sy)
                    for (int sx = sx0; sx < sx1; ++sx) sum += src.rgb[(size_t(sy) * size_t(src.width) + size_t(sx)) * 3 + size_t(c)];
                const unsigned n = unsigned((sy1 - sy0) * (sx1 - sx0));
                // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 3. The 32-bit
                // sum holds windows of up to about 16.8 million pixels.
                out.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = uint8_t((sum + n / 2) / n);
            }
        }
    }
    return out;
}

}  // namespace

std::string PhotoDir() {
    const char* dir = std::getenv("YAFA_PHOTO_DIR");
    // A variable that is set but empty counts as unset.
    return dir && *dir ? dir : "/usr/share/backgrounds/mate/nature";
}

std::vector<std::string> PhotoNames() {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec, a directory that cannot be opened yields an empty list instead of an exception. The
    // extension test is case-sensitive.
    for (const auto& entry : std::filesystem::directory_iterator(PhotoDir(), ec))
        if (entry.path().extension() == ".jpg") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<encode::RgbImage> LoadPhotoPan(const std::string& name, int width, int height, int n, int step) {
    const auto src = ReadJpeg(PhotoDir() + "/" + name + ".jpg");
    // Returning here also keeps zero sizes away from the divisions below.
    if (!src || width <= 0 || height <= 0) return std::nullopt;
    // The largest window of the target's aspect ratio, narrowed so that the pan fits.
    double w = src->width, h = src->height;
    // Cross-multiplied comparison of the aspect ratios. A 1920 x 1200 photograph for a 160 x 120
    // target is too wide, so w shrinks to 1600 and h stays 1200.
    if (w * height > h * width) w = h * width / height; else h = w * height / width;
    const double travel = double(n) * step;
    // From here on the window would have no width left.
    if (travel >= src->width) return std::nullopt;
    if (w + travel > src->width) {
        w = src->width - travel;
        h = w * height / width;
    }
    const double x0 = (src->width - w - travel) / 2 + travel;
    const double y0 = (src->height - h) / 2;
    return Scale(*src, x0, y0, w, h, width, height);
}

std::optional<encode::RgbImage> LoadPhoto(const std::string& name, int width, int height) {
    return LoadPhotoPan(name, width, height, 0, 0);
}

}  // namespace yafa::testdata

/*
 * Turns frame 0 of an animation into a PNG that fits a square box. The size option is parsed into
 * a static that the run reads later, so the options must be defined and parsed first. The run then
 * opens the input, loads the frame, averages it down, encodes it in memory and writes it out.
 */
#include "tools/thumbnail.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "diagnose/frame_failure.h"
#include "imageio/png_writer.h"
#include "tools/limits.h"
#include "tools/output_file.h"
#include "tools/plugin_session.h"

namespace yafa::tool {
namespace {

constexpr int kDefaultSize = 256;

// The one option that is the thumbnail's alone.
int& ThumbnailSize() {
    // Static because the option parser keeps a reference to it from the definition until parsing.
    static int size = kDefaultSize;
    return size;
}

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

// The largest size of the same shape within box x box pixels, never larger
// than the frame and never 0.
std::pair<uint32_t, uint32_t> Fitted(uint32_t width, uint32_t height, uint32_t box) {
    if (width <= box && height <= box) return {width, height};
    // The longer side becomes box and the other is scaled, rounding down: 640 x 400 in 256 gives
    // 256 x 160. A 1000 x 2 frame would come to height 0, hence the minimum of 1. The product is
    // 64-bit so that it cannot wrap.
    if (width >= height) return {box, std::max<uint32_t>(1, uint32_t(uint64_t(height) * box / width))};
    return {std::max<uint32_t>(1, uint32_t(uint64_t(width) * box / height)), box};
}

// Each output pixel the mean of the source pixels its area covers, which
// keeps dithered palette frames their true shade when they shrink.
Image Shrunk(const uint32_t* rgb, uint32_t width, uint32_t height, uint32_t box) {
    Image out;
    std::tie(out.width, out.height) = Fitted(width, height, box);
    out.pixels.resize(size_t(out.width) * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint32_t y0 = uint32_t(uint64_t(y) * height / out.height);
        const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(y + 1) * height / out.height));
        for (uint32_t x = 0; x < out.width; ++x) {
            // Each range ends where the next begins, so no source column is skipped or counted
            // twice: 640 columns into 256 give 0 to 2, then 2 to 5.
            const uint32_t x0 = uint32_t(uint64_t(x) * width / out.width);
            const uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(x + 1) * width / out.width));
            uint64_t r = 0, g = 0, b = 0;
            for (uint32_t sy = y0; sy < y1; ++sy) {
                for (uint32_t sx = x0; sx < x1; ++sx) {
                    const uint32_t p = rgb[size_t(sy) * width + sx];
                    r += p >> 16 & 0xFF;
                    g += p >> 8 & 0xFF;
                    b += p & 0xFF;
                }
            }
            // At least 1, as both ranges hold at least one row or column.
            const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
            // Adding n / 2 rounds to nearest: a sum of 7 over 2 pixels gives 4. A mean never
            // exceeds 255, so no channel spills into its neighbour.
            out.pixels[size_t(y) * out.width + x] =
                uint32_t((r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n);
        }
    }
    return out;
}

}  // namespace

void DefineThumbnail(CLI::App& app, Options& o) {
    app.add_option("FILE", o.file, "the animation; - reads standard input")->required();
    app.add_option("OUT", o.output, "the PNG to write; - for standard output")->required();
    app.add_option("-s,--size", ThumbnailSize(), "fits the frame within SIZE x SIZE pixels (default 256)")
        ->type_name("SIZE")
        ->check(CLI::Range(1, 4096));
}

int RunThumbnail(const Options& options) {
    const CommandInput in = TakeInput(options.file, options.limitMemory);
    const auto admit = [&](const diagnose::Inspection& look) {
        return CheckLimits(look, 1, OutputFormat::kPng, options, in.bytesInMemory);
    };
    Animation anim;
    std::string error;
    if (!anim.Open(options.pluginPath, in.path, false, error, admit)) Fail(error);
    // Checked before the casts to unsigned below, where a negative size would turn huge.
    if (anim.width <= 0 || anim.height <= 0 || anim.frameCount <= 0) {
        Fail(in.path + " has no frame to make a thumbnail of");
    }
    const Frame frame = anim.Load(0);
    if (!frame) Fail(diagnose::DescribeFrameFailure(in.path, anim.inspection(), {0}));
    const Image image = Shrunk(frame.rgb(), uint32_t(anim.width), uint32_t(anim.height), uint32_t(ThumbnailSize()));
    // Encoded before the output is opened, so an encoding failure leaves the output untouched.
    std::vector<uint8_t> png;
    if (!imageio::EncodeRgbPng(image.pixels.data(), image.width, image.height, png, error)) {
        Fail("cannot write " + options.output + ": " + error);
    }
    OutputFile out;
    if (!out.Open(options.output, error)) Fail(error);
    if (std::fwrite(png.data(), 1, png.size(), out.stream()) != png.size()) {
        Fail("cannot write " + options.output + ": " + std::strerror(errno));
    }
    // Reached only when every byte was accepted by the stream.
    if (!out.Commit(error)) Fail(error);
    return kExitOk;
}

}  // namespace yafa::tool

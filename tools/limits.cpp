#include "tools/limits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace yafa::tool {
namespace {

constexpr const char* kUnits = "KMGT";

// Bytes per pixel of one frame the job holds at once: the plug-in's pixel
// buffer, plane buffers, frame data and conversion buffer (about 12), what
// the writer keeps beside them, and for the encoders that run on several
// threads, each thread's frames in flight (measured: about 20 bytes a pixel
// for PNG, 24 for GIF).
uint64_t BytesPerPixel(OutputFormat format, uint64_t threads) {
    constexpr uint64_t kPlugin = 12;
    switch (format) {
        case OutputFormat::kPngDirectory:
            return kPlugin + 8 + 24 * threads;
        case OutputFormat::kPng:
            return kPlugin + 8;  // the copy handed to the encoder and its RGB rows
        case OutputFormat::kWebp:
            return kPlugin + 40;  // the encoder's canvases, candidate frames and hash chains
        case OutputFormat::kGif:
            return kPlugin + 12 + 28 * threads;  // the screen, the frame before, and each thread's frames
        case OutputFormat::kScreen:
            return kPlugin + 8;  // the texture and the renderer's copy
    }
    return kPlugin;
}

}  // namespace

std::optional<uint64_t> ParseAmount(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double scale = 1;
    std::string number = text;
    const char last = char(std::toupper(static_cast<unsigned char>(text.back())));
    for (int i = 0; kUnits[i] != '\0'; ++i) {
        if (last == kUnits[i]) {
            scale = std::ldexp(1.0, 10 * (i + 1));
            number.pop_back();
        }
    }
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end) * scale;
    if (end != number.c_str() + number.size() || !(value >= 1) || value >= std::ldexp(1.0, 64)) return std::nullopt;
    return uint64_t(value);
}

std::string FormatAmount(uint64_t value) {
    int unit = -1;
    while (unit < 3 && value != 0 && value % 1024 == 0) {
        value /= 1024;
        ++unit;
    }
    return std::to_string(value) + (unit >= 0 ? std::string(1, kUnits[unit]) : "");
}

uint64_t ExpectedMemory(const diagnose::Inspection& look, OutputFormat format, int jobs, uint64_t frameCount,
                        uint64_t inputInMemory) {
    const uint64_t pixels = uint64_t(look.width) * look.height;
    // No more threads are busy than there are frames.
    const uint64_t threads = std::clamp<uint64_t>(frameCount, 1, uint64_t(std::max(jobs, 1)));
    return pixels * BytesPerPixel(format, threads) + inputInMemory;
}

std::string CheckLimits(const diagnose::Inspection& look, uint64_t frameCount, OutputFormat format,
                        const Options& options, uint64_t inputInMemory) {
    const std::string size = std::to_string(look.width) + " x " + std::to_string(look.height);
    const uint64_t perFrame = uint64_t(look.width) * look.height;
    if (format != OutputFormat::kScreen && frameCount != 0 && perFrame > options.limitPixels / frameCount) {
        // Both factors are below 2^32: the product fits.
        return "the export would produce " + std::to_string(perFrame * std::min<uint64_t>(frameCount, UINT32_MAX)) +
               " pixels (" + std::to_string(frameCount) + (frameCount == 1 ? " frame" : " frames") + " of " + size +
               "), more than the limit of " + FormatAmount(options.limitPixels) +
               "; raise it with --limit-pixels, or choose fewer frames with --frames";
    }
    const uint64_t memory = ExpectedMemory(look, format, options.jobs, frameCount, inputInMemory);
    if (memory > options.limitMemory) {
        const bool threaded = format == OutputFormat::kPngDirectory || format == OutputFormat::kGif;
        return "the job would need about " + std::to_string((memory + (1 << 20) - 1) >> 20) + " MiB of memory (" +
               size + " pixels a frame" + (threaded ? ", " + std::to_string(options.jobs) + " threads" : "") +
               "), more than the limit of " + FormatAmount(options.limitMemory) + "; raise it with --limit-memory" +
               (threaded && options.jobs > 1 ? ", or use fewer threads with -j" : "");
    }
    return "";
}

uint64_t ExpectedCreateMemory(uint64_t totalPixels, uint64_t largestFrame, uint64_t frames, int jobs, bool trueColour) {
    // Measured on palette frames: about 12 bytes a pixel held for the whole
    // job (the source, its colours, the layouts compared, the file and its
    // check) and 40 for each frame being packed; three times that for 15-
    // and 24-bit colour, whose frames are three bytes a pixel. Each frame
    // also costs about 1 KiB whatever its size (its vectors, names, delays
    // and candidates), which is what many frames of a few pixels hold.
    constexpr uint64_t kPerFrame = 1024;
    const uint64_t scale = trueColour ? 3 : 1;
    const uint64_t threads = std::clamp<uint64_t>(frames, 1, uint64_t(std::max(jobs, 1)));
    return scale * (12 * totalPixels + 40 * threads * largestFrame) + kPerFrame * frames;
}

std::string CheckCreateLimits(uint64_t frames, uint64_t width, uint64_t height, uint64_t pixels, uint64_t largestFrame,
                              bool trueColour, const CreateOptions& options) {
    const std::string size = std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " of " +
                             std::to_string(width) + " x " + std::to_string(height);
    if (pixels > options.limitPixels) {
        return "the inputs would make " + std::to_string(pixels) + " pixels (" + size + "), more than the limit of " +
               FormatAmount(options.limitPixels) + "; raise it with --limit-pixels";
    }
    const uint64_t memory = ExpectedCreateMemory(pixels, largestFrame, frames, options.jobs, trueColour);
    if (memory > options.limitMemory) {
        return "the job would need about " + std::to_string((memory + (1 << 20) - 1) >> 20) + " MiB of memory (" +
               size + ", " + std::to_string(options.jobs) + (options.jobs == 1 ? " thread" : " threads") +
               "), more than the limit of " +
               FormatAmount(options.limitMemory) + "; raise it with --limit-memory" +
               (options.jobs > 1 ? ", or use fewer threads with -j" : "");
    }
    return "";
}

}  // namespace yafa::tool

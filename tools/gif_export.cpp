// yafa export FILE -o OUT.gif: an animated GIF through the image library's
// GIF writer, in one table of colours when all the frames fit one.
#include <optional>

#include "imageio/colour_index.h"
#include "imageio/gif_writer.h"
#include "tools/animated_export.h"
#include "tools/output_file.h"

namespace yafa::tool {
namespace {

constexpr int64_t kCentisecond = 10;
constexpr int kLargestSide = 65535;  // the screen's 16-bit width and height

// The colours of all the frames, in order of appearance, when they fit one
// table: read once through before the export.
std::optional<std::vector<uint32_t>> SharedColors(Animation& anim, const std::vector<int32_t>& frames) {
    const size_t pixels = size_t(anim.width) * size_t(anim.height);
    imageio::ColorIndex seen;
    std::vector<uint32_t> colors;
    for (int32_t index : frames) {
        const Frame frame = anim.Load(index);
        if (!frame) return std::nullopt;
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t c = frame.rgb()[i];
            if (seen.Find(c) >= 0) continue;
            if (!seen.Add(c)) return std::nullopt;
            colors.push_back(c);
        }
    }
    return colors;
}

}  // namespace

void ExportGif(Animation& anim, const std::vector<int32_t>& frames, const Options& options, OutputFile& out) {
    if (anim.width > kLargestSide || anim.height > kLargestSide) {
        Fail(options.file + " is " + std::to_string(anim.width) + " x " + std::to_string(anim.height) +
             " pixels; GIF holds at most " + std::to_string(kLargestSide) + " x " + std::to_string(kLargestSide));
    }
    imageio::GifSettings settings;
    settings.loop = options.loop;
    settings.dither = options.dither;
    settings.jobs = options.jobs;
    settings.sharedColors = SharedColors(anim, frames);
    settings.name = options.output;
    imageio::GifWriter writer(anim.width, anim.height, std::move(settings), out.stream());
    FeedFrames(anim, frames, kCentisecond, [&](const TimedFrame& frame, std::string& error) {
        return writer.Add(frame.rgb, frame.duration, error);
    });
    std::string error;
    if (!writer.Close(error)) Fail(error);
}

}  // namespace yafa::tool

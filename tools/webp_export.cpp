// yafa export FILE -o OUT.webp: a lossless animated WebP through the image
// library's WebP writer.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "imageio/webp_writer.h"
#include "tools/animated_export.h"

namespace yafa::tool {

// Frames go to the writer one by one, and the finished file is taken from its memory. Nothing
// reaches out's stream until Finish has succeeded, and committing out is left to the caller.
void ExportWebp(Animation& anim, const std::vector<int32_t>& frames, const Options& options, OutputFile& out) {
    if (anim.width > WEBP_MAX_DIMENSION || anim.height > WEBP_MAX_DIMENSION) {
        Fail(options.file + " is " + std::to_string(anim.width) + " x " + std::to_string(anim.height) +
             " pixels; WebP holds at most " + std::to_string(WEBP_MAX_DIMENSION) + " x " +
             std::to_string(WEBP_MAX_DIMENSION));
    }
    imageio::WebpWriter writer;
    std::string error;
    if (!writer.Start(anim.width, anim.height, options.loop, error)) Fail(error);
    int64_t timestamp = 0;
    FeedFrames(anim, frames, 1, [&](const TimedFrame& frame, std::string& why) {
        // The sum is 64-bit and is tested before any cast, so both this frame's start and its end
        // fit the int that the writer takes.
        if (timestamp + frame.duration > INT_MAX) {
            why = options.file + " plays too long for WebP (more than " + std::to_string(INT_MAX) + " ms)";
            return false;
        }
        // A frame is added with its start time. Durations of 40, 40 and 100 ms give 0, 40 and 80,
        // and Finish gets 180, from which the last frame has its length.
        if (!writer.Add(frame.rgb, int(timestamp), why)) return false;
        timestamp += frame.duration;
        return true;
    });
    if (!writer.Finish(int(timestamp), error)) Fail(error);
    const std::span<const uint8_t> bytes = writer.bytes();
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size()) {
        Fail("cannot write " + options.output + ": " + std::strerror(errno));
    }
}

}  // namespace yafa::tool

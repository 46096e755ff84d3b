// Animated WebP frames through libwebp's animation decoder.
#include <webp/demux.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "tools/create_input.h"

namespace yafa::tool {
namespace {

struct DecoderDeleter {
    void operator()(WebPAnimDecoder* dec) const { WebPAnimDecoderDelete(dec); }
};

}  // namespace

bool ReadWebp(const std::string& path, std::vector<InputFrame>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the decoder then refuses, so it
    // ends in the same message as a file that is not WebP.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // data only points into bytes, and the decoder goes on reading from there. bytes is declared
    // before dec and therefore outlives it.
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        error = "the WebP library does not match the one yafa was built with";
        return false;
    }
    // This mode delivers colours not yet multiplied by alpha; the blending below relies on that.
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, DecoderDeleter> dec(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &info)) {
        error = "cannot read " + path + " (not a WebP file the decoder accepts)";
        return false;
    }
    // out may already hold frames of other inputs, so whether this file gave any is judged against
    // the size at the start.
    const size_t first = out.size();
    int before = 0;
    for (int n = 0; WebPAnimDecoderHasMoreFrames(dec.get()); ++n) {
        uint8_t* rgba = nullptr;
        int timestamp = 0;
        // The decoder returns the whole canvas, already composed, in a buffer of its own that the
        // next call reuses. The pixels are therefore copied out within this turn of the loop.
        if (!WebPAnimDecoderGetNext(dec.get(), &rgba, &timestamp)) {
            error = "cannot read " + path + ": frame " + std::to_string(n) + " is damaged";
            return false;
        }
        InputFrame frame;
        frame.image.width = int(info.canvas_width);
        frame.image.height = int(info.canvas_height);
        const size_t pixels = size_t(info.canvas_width) * size_t(info.canvas_height);
        frame.image.rgb.resize(pixels * 3);
        for (size_t i = 0; i < pixels; ++i) {
            const unsigned alpha = rgba[4 * i + 3];
            // Blends over black, with 127 added to round to the nearest value: 201 at alpha 128
            // gives (25728 + 127) / 255 = 101, where plain division would give 100.
            for (size_t c = 0; c < 3; ++c) frame.image.rgb[3 * i + c] = uint8_t((rgba[4 * i + c] * alpha + 127) / 255);
        }
        // The decoder reports when each frame ends, counted from the start. Timestamps of 100 and
        // 250 give delays of 100 and 150 ms.
        frame.delayMs = timestamp - before;
        before = timestamp;
        frame.origin = path + " frame " + std::to_string(n);
        out.push_back(std::move(frame));
    }
    if (out.size() == first) {
        error = path + " holds no picture";
        return false;
    }
    // A still picture has no delay of its own.
    if (info.frame_count == 1 && out.back().delayMs == 0) out.back().delayMs = kNoDelay;
    return true;
}

}  // namespace yafa::tool

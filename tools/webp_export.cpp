// yafa export FILE -o OUT.webp: a lossless animated WebP, each frame shown for
// exactly its delay in milliseconds.
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/animated_export.h"

namespace yafa::tool {
namespace {

struct EncoderDeleter {
    void operator()(WebPAnimEncoder* enc) const { WebPAnimEncoderDelete(enc); }
};

// Initialising in the constructor keeps WebPPictureFree valid even when WebPPictureAlloc failed or
// was never reached. Copying is deleted because two copies would free the same pixel buffer.
struct Picture {
    WebPPicture pic;
    Picture() { WebPPictureInit(&pic); }
    ~Picture() { WebPPictureFree(&pic); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

}  // namespace

void ExportWebp(Animation& anim, const std::vector<int32_t>& frames, const Options& options, OutputFile& out) {
    if (anim.width > WEBP_MAX_DIMENSION || anim.height > WEBP_MAX_DIMENSION) {
        Fail(options.file + " is " + std::to_string(anim.width) + " x " + std::to_string(anim.height) +
             " pixels; WebP holds at most " + std::to_string(WEBP_MAX_DIMENSION) + " x " +
             std::to_string(WEBP_MAX_DIMENSION));
    }
    WebPAnimEncoderOptions encOptions;
    // Returns false when the library's ABI version does not match that of the headers compiled in.
    if (!WebPAnimEncoderOptionsInit(&encOptions)) Fail("the WebP library does not match the one yafa was built with");
    encOptions.anim_params.loop_count = options.loop;
    encOptions.anim_params.bgcolor = 0xFF000000;
    std::unique_ptr<WebPAnimEncoder, EncoderDeleter> enc(WebPAnimEncoderNew(anim.width, anim.height, &encOptions));
    WebPConfig config;
    if (!enc || !WebPConfigInit(&config)) Fail("cannot start the WebP encoder");
    // Every pixel is opaque, so the RGB that inexact coding may change under
    // transparent pixels is never one of the frames' own.
    config.lossless = 1;

    Picture picture;
    // Must be set before WebPPictureAlloc, which looks at it to choose between an ARGB buffer and
    // YUV planes; the frame loop writes through argb.
    picture.pic.use_argb = 1;
    picture.pic.width = anim.width;
    picture.pic.height = anim.height;
    if (!WebPPictureAlloc(&picture.pic))
        Fail("out of memory for a " + std::to_string(anim.width) + " x " + std::to_string(anim.height) + " WebP frame");
    const size_t pixels = size_t(anim.width) * size_t(anim.height);

    int64_t timestamp = 0;
    FeedFrames(anim, frames, 1, [&](const TimedFrame& frame, std::string& error) {
        // The sum is taken in 64 bits because the encoder's timestamps are int. It tests the
        // frame's end, not its start, so the closing timestamp after the loop fits too: from
        // 2147483000 a frame of 647 ms passes and one of 648 ms is refused.
        if (timestamp + frame.duration > INT_MAX) {
            error = options.file + " plays too long for WebP (more than " + std::to_string(INT_MAX) + " ms)";
            return false;
        }
        // Rows follow each other without a gap in both buffers.
        for (size_t i = 0; i < pixels; ++i) picture.pic.argb[i] = 0xFF000000u | frame.rgb[i];
        if (!WebPAnimEncoderAdd(enc.get(), &picture.pic, int(timestamp), &config)) {
            error = "WebP encoder: " + std::string(WebPAnimEncoderGetError(enc.get()));
            return false;
        }
        timestamp += frame.duration;
        return true;
    });

    WebPData data;
    WebPDataInit(&data);
    // The encoder gets start times only, so a null frame must close the sequence before assembly
    // to give the last frame its length: delays of 40 and 60 ms are added at 0 and 40, then closed
    // at 100.
    const bool assembled =
        WebPAnimEncoderAdd(enc.get(), nullptr, int(timestamp), nullptr) && WebPAnimEncoderAssemble(enc.get(), &data);
    if (!assembled) Fail("WebP encoder: " + std::string(WebPAnimEncoderGetError(enc.get())));
    // The result is kept until data has been freed, so both outcomes release it.
    const bool written = std::fwrite(data.bytes, 1, data.size, out.stream()) == data.size;
    WebPDataClear(&data);
    if (!written) Fail("cannot write " + options.output + ": " + std::strerror(errno));
}

}  // namespace yafa::tool

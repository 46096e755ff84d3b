// A lossless animated WebP written frame by frame, each frame shown for
// exactly its delay in milliseconds.
#pragma once

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace yafa::imageio {

class WebpWriter {
public:
    WebpWriter();
    ~WebpWriter();
    WebpWriter(const WebpWriter&) = delete;
    WebpWriter& operator=(const WebpWriter&) = delete;

    // Frames of width x height (at most WEBP_MAX_DIMENSION a side), played
    // loop times, 0 for ever. False with error set when the encoder cannot start.
    bool Start(int width, int height, int loop, std::string& error);
    // rgb: width x height pixels 0x00RRGGBB, shown from timestampMs on.
    bool Add(const uint32_t* rgb, int timestampMs, std::string& error);
    // The file, the last frame ending at endMs; bytes() holds it afterwards.
    bool Finish(int endMs, std::string& error);
    std::span<const uint8_t> bytes() const { return {data_.bytes, data_.size}; }

private:
    struct EncoderDeleter {
        void operator()(WebPAnimEncoder* enc) const { WebPAnimEncoderDelete(enc); }
    };

    std::unique_ptr<WebPAnimEncoder, EncoderDeleter> encoder_;
    WebPConfig config_;
    WebPPicture picture_;
    WebPData data_;
};

}  // namespace yafa::imageio

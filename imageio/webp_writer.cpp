/*
 * Feeds opaque frames one at a time to libwebp's animation encoder and assembles the file in
 * memory. Start makes the encoder and one picture buffer, which each Add overwrites, so Start must
 * have succeeded first. Finish closes the last frame and fills data_, the memory that bytes()
 * shows until the writer is destroyed.
 */
#include "imageio/webp_writer.h"

namespace yafa::imageio {

// Both are made empty here so that the destructor can free them even if Start never ran or failed.
WebpWriter::WebpWriter() {
    WebPPictureInit(&picture_);
    WebPDataInit(&data_);
}

WebpWriter::~WebpWriter() {
    WebPPictureFree(&picture_);
    WebPDataClear(&data_);
}

bool WebpWriter::Start(int width, int height, int loop, std::string& error) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        error = "the WebP library does not match the one yafa was built with";
        return false;
    }
    options.anim_params.loop_count = loop;
    options.anim_params.bgcolor = 0xFF000000;
    encoder_.reset(WebPAnimEncoderNew(width, height, &options));
    if (!encoder_ || !WebPConfigInit(&config_)) {
        error = "cannot start the WebP encoder";
        return false;
    }
    // Every pixel is opaque, so the RGB that inexact coding may change under
    // transparent pixels is never one of the frames' own.
    config_.lossless = 1;
    // Must be set before WebPPictureAlloc, which would otherwise allocate YUV planes and leave no
    // argb buffer for Add.
    picture_.use_argb = 1;
    picture_.width = width;
    picture_.height = height;
    if (!WebPPictureAlloc(&picture_)) {
        error = "out of memory for a " + std::to_string(width) + " x " + std::to_string(height) + " WebP frame";
        return false;
    }
    return true;
}

bool WebpWriter::Add(const uint32_t* rgb, int timestampMs, std::string& error) {
    // Rows follow each other without a gap in both buffers.
    const size_t pixels = size_t(picture_.width) * size_t(picture_.height);
    for (size_t i = 0; i < pixels; ++i) picture_.argb[i] = 0xFF000000u | rgb[i];
    if (!WebPAnimEncoderAdd(encoder_.get(), &picture_, timestampMs, &config_)) {
        error = "WebP encoder: " + std::string(WebPAnimEncoderGetError(encoder_.get()));
        return false;
    }
    return true;
}

bool WebpWriter::Finish(int endMs, std::string& error) {
    // The null frame only carries a time, which gives the last frame its length: starts at 0 and
    // 100 with endMs 250 show for 100 and 150 ms.
    if (!WebPAnimEncoderAdd(encoder_.get(), nullptr, endMs, nullptr) ||
        !WebPAnimEncoderAssemble(encoder_.get(), &data_)) {
        error = "WebP encoder: " + std::string(WebPAnimEncoderGetError(encoder_.get()));
        return false;
    }
    return true;
}

}  // namespace yafa::imageio

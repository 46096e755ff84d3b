// Animated WebP frames through libwebp's animation decoder, composed over
// the background as browsers compose them. A file cut short is read up to
// its last whole frame.
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imageio/image_readers.h"

namespace yafa::imageio {
namespace {

struct DecoderDeleter {
    void operator()(WebPAnimDecoder* dec) const { WebPAnimDecoderDelete(dec); }
};
struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// The whole frames of a file: for one cut short, its bytes as far as its
// last whole frame with the container's size mended to match (empty when
// not even one frame is whole); a file that is whole is used as it is.
struct Whole {
    std::vector<uint8_t> mended;
    uint32_t width = 0, height = 0, frames = 0;
    bool cut = false;
};

// Checks the container and canvas size, counts the frames that are all there and, for a cut file,
// builds a shorter one that ends after them. Throws when not even the canvas size can be read.
Whole WholeFrames(const std::string& name, std::span<const uint8_t> bytes) {
    WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // The partial parser accepts a file that ends early and reports how far it got in state. It
    // reads bytes in place without copying them.
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemuxPartial(&data, &state));
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR || state == WEBP_DEMUX_PARSING_HEADER) {
        throw InputRefused("cannot read " + name + ": " +
             (state == WEBP_DEMUX_PARSING_HEADER ? "the file ends inside its header" : "its container is damaged"));
    }
    Whole whole;
    whole.width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    whole.height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const std::string problem = SizeProblem(name, whole.width, whole.height);
    if (!problem.empty()) throw InputRefused(problem);
    if (whole.width == 0 || whole.height == 0) throw InputRefused(name + " has no pixels");
    size_t end = 0;
    WebPIterator it;
    if (WebPDemuxGetFrame(demux.get(), 1, &it)) {
        do {
            // Frames come in file order, so the first incomplete one ends the count.
            if (!it.complete) break;
            ++whole.frames;
            // The fragment points into bytes, so the difference is the offset just past this
            // frame's image data.
            end = size_t(it.fragment.bytes + it.fragment.size - bytes.data());
        } while (WebPDemuxNextFrame(&it));
        WebPDemuxReleaseIterator(&it);
    }
    whole.cut = state != WEBP_DEMUX_DONE;
    if (whole.cut && whole.frames > 0) {
        end += end & 1;  // chunks are padded to even sizes
        // The padding byte may lie beyond the end of the file; the copy then stops at the last
        // byte there is, and the next line adds the padding as a zero.
        whole.mended.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(end, bytes.size())));
        if (whole.mended.size() & 1) whole.mended.push_back(0);
        // The RIFF size, little-endian in bytes 4 to 7, counts everything after the first 8 bytes.
        // A mended file of 1010 bytes gets 1002, stored as EA 03 00 00. With the old, larger size
        // the decoder would take the file for a truncated one.
        const auto riff = uint32_t(whole.mended.size() - 8);
        for (int i = 0; i < 4; ++i) whole.mended[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    }
    return whole;
}

}  // namespace

InputShape ProbeWebp(const std::string& name, std::span<const uint8_t> bytes) {
    const Whole whole = WholeFrames(name, bytes);
    InputShape shape;
    shape.width = whole.width;
    shape.height = whole.height;
    shape.frames = whole.frames;
    // Each frame counts as a full canvas, whatever rectangle it stores, since that is what the
    // decoder hands out.
    shape.decodedPixels = shape.width * shape.height * shape.frames;
    return shape;
}

void ReadWebp(const std::string& name, std::span<const uint8_t> bytes, const ReadSettings& settings,
              std::vector<InputFrame>& out, ReadNotes& notes) {
    const Whole whole = WholeFrames(name, bytes);
    const auto lose = [&](uint32_t kept, const std::string& why) {
        // Frames are numbered from 0, so three kept frames read as "after frame 2". The case of
        // none kept is apart because kept - 1 would wrap.
        notes.damage.push_back(kept == 0 ? name + " holds no whole frame (" + why + ")"
                                         : name + " is cut short or damaged after frame " + std::to_string(kept - 1) +
                                               " (" + why + "): the frames after it are lost");
    };
    if (whole.frames == 0) return lose(0, "the file ends early");
    // The decoder reads these bytes in place, so whole has to outlive it.
    const std::span<const uint8_t> frames = whole.cut ? std::span<const uint8_t>(whole.mended) : bytes;
    WebPData data{frames.data(), frames.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw InputRefused("the WebP library does not match the one yafa was built with");
    // Alpha comes last and is not multiplied into the colours; the loop below reads it at offset
    // 3.
    options.color_mode = MODE_RGBA;
    std::unique_ptr<WebPAnimDecoder, DecoderDeleter> dec(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &info)) throw InputRefused("cannot read " + name + ": its container is damaged");
    const size_t first = out.size();
    const size_t pixels = size_t(info.canvas_width) * size_t(info.canvas_height);
    int before = 0;
    for (uint32_t n = 0; WebPAnimDecoderHasMoreFrames(dec.get()); ++n) {
        uint8_t* rgba = nullptr;
        int timestamp = 0;
        // The frames already in out stay. Returning here also skips the note for a cut file, so a
        // file gets at most one damage note.
        if (!WebPAnimDecoderGetNext(dec.get(), &rgba, &timestamp)) return lose(n, "a frame's pixels are damaged");
        InputFrame frame;
        frame.image.width = int(info.canvas_width);
        frame.image.height = int(info.canvas_height);
        frame.image.rgb.resize(pixels * 3);
        for (size_t i = 0; i < pixels; ++i) {
            notes.flattened = notes.flattened || rgba[4 * i + 3] != 255;
            // rgba is the decoder's own buffer and holds good only until its next frame, so the
            // pixels are composed into the frame's own storage now.
            ComposeOver(&rgba[4 * i], settings.background, &frame.image.rgb[3 * i]);
        }
        // The decoder gives the time at which a frame ends: timestamps of 100 and 250 make delays
        // of 100 and 150 ms.
        frame.delayMs = timestamp - before;
        before = timestamp;
        frame.origin = name + " frame " + std::to_string(n);
        out.push_back(std::move(frame));
    }
    // A still picture has no delay of its own.
    if (info.frame_count == 1 && out.size() == first + 1 && out.back().delayMs == 0) out.back().delayMs = kNoDelay;
    if (whole.cut) lose(whole.frames, "the file ends early");
}

}  // namespace yafa::imageio

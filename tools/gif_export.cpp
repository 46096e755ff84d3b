// yafa export FILE -o OUT.gif: an animated GIF. Frames of at most 256 colours
// keep them exactly; others go through the quantiser. After the first frame
// only what the screen must change is stored, drawn over what it shows.
//
// Each frame passes three stages of imageio/: its colours (exact, or
// quantised, on the worker threads), what the screen must change (in frame
// order, against the screen as the file shows it so far), and its encoding
// (on the worker threads again: every way of storing the change that can win
// is compressed, and the smallest kept). The bytes are the same whatever the
// thread count.
#include <gif_lib.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#include "imageio/colour_index.h"
#include "imageio/gif_change_plan.h"
#include "imageio/gif_colour_table.h"
#include "imageio/gif_frame_colours.h"
#include "imageio/gif_image_encoder.h"
#include "tools/animated_export.h"
#include "tools/ordered_tasks.h"
#include "tools/output_file.h"

namespace yafa::tool {
namespace {

using imageio::ColoredRect;
using imageio::EncodedImage;
using imageio::GlobalTable;
using imageio::Pixels;
using imageio::PlannedChange;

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

class GifWriter {
public:
    GifWriter(const Animation& anim, const Options& options, std::optional<std::vector<uint32_t>> shared,
              OutputFile& out)
        : width_(anim.width),
          height_(anim.height),
          options_(options),
          out_(out),
          pool_(options.jobs),
          colored_(pool_, size_t(2 * pool_.jobs())),
          encoded_(pool_, size_t(2 * pool_.jobs())) {
        if (shared) global_ = std::make_shared<const GlobalTable>(std::move(*shared));
    }
    ~GifWriter() {
        if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
    }
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    bool Add(const TimedFrame& frame, std::string& error);
    bool Close(std::string& error);

private:
    bool Plan(std::string& error);
    bool Write(std::string& error);
    bool Start(std::string& error);

    int width_, height_;
    const Options& options_;
    OutputFile& out_;  // opened before any frame was decoded; the caller commits it
    WorkerPool pool_;
    OrderedTasks<ColoredRect> colored_;
    OrderedTasks<EncodedImage> encoded_;
    std::shared_ptr<const Pixels> previous_;  // the last frame given, as the source had it
    std::deque<int64_t> durations_;           // of the frames still being coloured
    Pixels screen_;                           // what the file shows after the frames planned
    std::shared_ptr<const GlobalTable> global_;
    GifFileType* gif_ = nullptr;
};

bool GifWriter::Add(const TimedFrame& frame, std::string& error) {
    auto current = std::make_shared<const Pixels>(frame.rgb, frame.rgb + size_t(width_) * size_t(height_));
    colored_.Submit([previous = previous_, current, w = width_, h = height_, dither = options_.dither] {
        return imageio::ColorFrame(previous.get(), *current, w, h, dither);
    });
    previous_ = std::move(current);
    durations_.push_back(frame.duration);
    while (colored_.full()) {
        if (!Plan(error)) return false;
    }
    return true;
}

// The oldest coloured frame through stage 2, then on to stage 3.
bool GifWriter::Plan(std::string& error) {
    ColoredRect colored = colored_.TakeOldest();
    const bool first = screen_.empty();
    if (first) screen_.assign(size_t(width_) * size_t(height_), 0);
    auto change = std::make_shared<PlannedChange>(imageio::PlanChange(std::move(colored), screen_, first, width_));
    change->duration = durations_.front();
    durations_.pop_front();
    if (!change->error.empty()) {
        error = change->error;
        return false;
    }
    // Without one table for all the frames, the first frame's colours are the file's.
    if (global_ == nullptr) global_ = std::make_shared<const GlobalTable>(change->palette);
    encoded_.Submit([change, global = global_, w = width_, h = height_] { return imageio::EncodeChange(*change, *global, w, h); });
    while (encoded_.full()) {
        if (!Write(error)) return false;
    }
    return true;
}

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int count) {
    return int(std::fwrite(bytes, 1, size_t(count), static_cast<std::FILE*>(gif->UserData)));
}

// The screen, the global colour table and the loop count.
bool GifWriter::Start(std::string& error) {
    int code = 0;
    gif_ = EGifOpen(out_.stream(), WriteToFile, &code);
    if (gif_ == nullptr) {
        error = "cannot write " + options_.output + " (" + GifErrorString(code) + ")";
        return false;
    }
    EGifSetGifVersion(gif_, true);
    bool ok = EGifPutScreenDesc(gif_, width_, height_, 8, 0, global_->map.get()) == GIF_OK;
    // Played once: no loop block. N times: N - 1 repeats after the first play.
    if (ok && options_.loop != 1) {
        const int repeats = options_.loop == 0 ? 0 : options_.loop - 1;
        const uint8_t loop[3] = {1, uint8_t(repeats), uint8_t(repeats >> 8)};
        ok = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif_, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
    }
    if (!ok) error = "cannot write " + options_.output + " (" + GifErrorString(gif_->Error) + ")";
    return ok;
}

// The oldest encoded frame into the file, between giflib's header and trailer.
bool GifWriter::Write(std::string& error) {
    const EncodedImage e = encoded_.TakeOldest();
    if (!e.error.empty()) {
        error = e.error;
        return false;
    }
    if (gif_ == nullptr && !Start(error)) return false;
    std::fwrite(e.bytes.data(), 1, e.bytes.size(), out_.stream());
    return true;
}

bool GifWriter::Close(std::string& error) {
    while (!colored_.empty()) {
        if (!Plan(error)) return false;
    }
    while (!encoded_.empty()) {
        if (!Write(error)) return false;
    }
    if (gif_ == nullptr) {
        error = "no frames to write to " + options_.output;
        return false;
    }
    int code = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &code) != GIF_OK) {
        error = "cannot write " + options_.output + " (" + GifErrorString(code) + ")";
        return false;
    }
    return true;
}

}  // namespace

void ExportGif(Animation& anim, const std::vector<int32_t>& frames, const Options& options, OutputFile& out) {
    if (anim.width > kLargestSide || anim.height > kLargestSide) {
        Fail(options.file + " is " + std::to_string(anim.width) + " x " + std::to_string(anim.height) +
             " pixels; GIF holds at most " + std::to_string(kLargestSide) + " x " + std::to_string(kLargestSide));
    }
    GifWriter writer(anim, options, SharedColors(anim, frames), out);
    FeedFrames(anim, frames, kCentisecond,
               [&](const TimedFrame& frame, std::string& error) { return writer.Add(frame, error); });
    std::string error;
    if (!writer.Close(error)) Fail(error);
}

}  // namespace yafa::tool

/*
 * Takes frames one at a time through two bounded queues and appends the results to the file. Add
 * submits the colouring; Plan takes the oldest coloured frame, plans it against screen_ on the
 * caller's thread and submits the encoding; Write appends the oldest encoded frame. A full queue
 * makes Add and Plan push older frames on, so an error may surface some calls after the frame that
 * caused it. Close has to be called to drain both queues and finish the file.
 */
#include "imageio/gif_writer.h"

#include "imageio/gif_change_plan.h"
#include "imageio/gif_frame_colours.h"

namespace yafa::imageio {
namespace {

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int count) {
    return int(std::fwrite(bytes, 1, size_t(count), static_cast<std::FILE*>(gif->UserData)));
}

}  // namespace

GifWriter::GifWriter(int width, int height, GifSettings settings, std::FILE* out)
    : width_(width),
      height_(height),
      settings_(std::move(settings)),
      out_(out),
      pool_(settings_.jobs),
      colored_(pool_, size_t(2 * pool_.jobs())),
      encoded_(pool_, size_t(2 * pool_.jobs())) {
    // The colours are moved out, so sharedColors must not be read again. Without them global_
    // stays null until Plan has the first frame.
    if (settings_.sharedColors) global_ = std::make_shared<const GlobalTable>(std::move(*settings_.sharedColors));
}

GifWriter::~GifWriter() {
    // Still open only when Close was not called or failed before its end.
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
}

bool GifWriter::Add(const uint32_t* rgb, int64_t centiseconds, std::string& error) {
    auto current = std::make_shared<const Pixels>(rgb, rgb + size_t(width_) * size_t(height_));
    // The task shares ownership of both frames, so the caller may reuse rgb at once and previous_
    // may move on while it runs.
    colored_.Submit([previous = previous_, current, w = width_, h = height_, dither = settings_.dither] {
        return ColorFrame(previous.get(), *current, w, h, dither);
    });
    previous_ = std::move(current);
    // One entry per submitted frame, taken off again in Plan, which keeps durations and frames
    // paired.
    durations_.push_back(centiseconds);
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
    auto change = std::make_shared<PlannedChange>(PlanChange(std::move(colored), screen_, first, width_));
    change->duration = durations_.front();
    durations_.pop_front();
    if (!change->error.empty()) {
        error = change->error;
        return false;
    }
    // Without one table for all the frames, the first frame's colours are the file's.
    if (global_ == nullptr) global_ = std::make_shared<const GlobalTable>(change->palette);
    encoded_.Submit([change, global = global_, w = width_, h = height_] { return EncodeChange(*change, *global, w, h); });
    while (encoded_.full()) {
        if (!Write(error)) return false;
    }
    return true;
}

// The screen, the global colour table and the loop count.
bool GifWriter::Start(std::string& error) {
    int code = 0;
    gif_ = EGifOpen(out_, WriteToFile, &code);
    if (gif_ == nullptr) {
        error = "cannot write " + settings_.name + " (" + GifErrorString(code) + ")";
        return false;
    }
    EGifSetGifVersion(gif_, true);
    bool ok = EGifPutScreenDesc(gif_, width_, height_, 8, 0, global_->map.get()) == GIF_OK;
    // Played once: no loop block. N times: N - 1 repeats after the first play.
    if (ok && settings_.loop != 1) {
        // Three plays are stored as 2 repeats, bytes 1, 2, 0; a loop of 0 stays 0, for ever.
        const int repeats = settings_.loop == 0 ? 0 : settings_.loop - 1;
        const uint8_t loop[3] = {1, uint8_t(repeats), uint8_t(repeats >> 8)};
        ok = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif_, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
    }
    if (!ok) error = "cannot write " + settings_.name + " (" + GifErrorString(gif_->Error) + ")";
    return ok;
}

// The oldest encoded frame into the file, between giflib's header and trailer.
bool GifWriter::Write(std::string& error) {
    const EncodedImage e = encoded_.TakeOldest();
    if (!e.error.empty()) {
        error = e.error;
        return false;
    }
    // The header waits for the first encoded frame, as by then Plan has set global_, which Start
    // reads.
    if (gif_ == nullptr && !Start(error)) return false;
    std::fwrite(e.bytes.data(), 1, e.bytes.size(), out_);
    return true;
}

bool GifWriter::Close(std::string& error) {
    // Coloured frames go first, since each Plan adds to encoded_.
    while (!colored_.empty()) {
        if (!Plan(error)) return false;
    }
    while (!encoded_.empty()) {
        if (!Write(error)) return false;
    }
    if (gif_ == nullptr) {
        error = "no frames to write to " + settings_.name;
        return false;
    }
    int code = 0;
    GifFileType* gif = gif_;
    // Cleared before closing so that the destructor does not close it again, even when this fails.
    gif_ = nullptr;
    if (EGifCloseFile(gif, &code) != GIF_OK) {
        error = "cannot write " + settings_.name + " (" + GifErrorString(code) + ")";
        return false;
    }
    return true;
}

}  // namespace yafa::imageio

// An animated GIF written frame by frame. Frames of at most 256 colours keep
// them exactly; others go through the quantiser. After the first frame only
// what the screen must change is stored, drawn over what it shows.
//
// Each frame passes three stages: its colours (exact, or quantised, on the
// worker threads), what the screen must change (in frame order, against the
// screen as the file shows it so far), and its encoding (on the worker
// threads again: every way of storing the change that can win is compressed,
// and the smallest kept). The bytes are the same whatever the thread count.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imageio/changed_rect.h"
#include "imageio/gif_colour_table.h"
#include "imageio/gif_frame_colours.h"
#include "imageio/gif_image_encoder.h"
#include "imageio/ordered_tasks.h"

namespace yafa::imageio {

struct GifSettings {
    int loop = 0;         // times played, 0 for ever
    bool dither = false;  // frames of more than 256 colours
    int jobs = 1;         // frames coloured and encoded at once
    // The colours of all the frames when they fit one table; else the first
    // frame's colours are the file's.
    std::optional<std::vector<uint32_t>> sharedColors;
    std::string name;  // of the output, for messages
};

class GifWriter {
public:
    // Frames of width x height pixels into out, which the caller opened and closes.
    GifWriter(int width, int height, GifSettings settings, std::FILE* out);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // rgb: width x height pixels 0x00RRGGBB, shown for centiseconds. False
    // with error set when the file cannot take it.
    bool Add(const uint32_t* rgb, int64_t centiseconds, std::string& error);
    // The frames still on the threads, then the trailer.
    bool Close(std::string& error);

private:
    bool Plan(std::string& error);
    bool Write(std::string& error);
    bool Start(std::string& error);

    int width_, height_;
    GifSettings settings_;
    std::FILE* out_;
    WorkerPool pool_;
    OrderedTasks<ColoredRect> colored_;
    OrderedTasks<EncodedImage> encoded_;
    std::shared_ptr<const Pixels> previous_;  // the last frame given, as the source had it
    std::deque<int64_t> durations_;           // of the frames still being coloured
    Pixels screen_;                           // what the file shows after the frames planned
    std::shared_ptr<const GlobalTable> global_;
    GifFileType* gif_ = nullptr;
};

}  // namespace yafa::imageio

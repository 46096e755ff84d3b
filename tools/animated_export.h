// Animated files from the plug-in's frames: the parts WebP and GIF share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/plugin_session.h"

namespace yafa::tool {

// Each frame's display time in units of unitMs, rounded so that the running
// total never strays more than half a unit from the exact running total:
// frame i gets round(T_i / unit) - round(T_(i-1) / unit), T_i the exact sum
// of the first i + 1 delays.
std::vector<int64_t> RoundedDurations(const std::vector<int64_t>& delaysMs, int64_t unitMs);

// One frame of the animation to write.
struct TimedFrame {
    int32_t index = 0;
    const uint32_t* rgb = nullptr;  // 0x00RRGGBB, width x height
    int64_t duration = 0;           // in the output's units
};

using FrameWriter = std::function<bool(const TimedFrame& frame, std::string& error)>;

// Decodes the chosen frames in order and hands each one, with its rounded
// duration, to write; a progress bar runs meanwhile. Frames that round to no
// time at all are never seen and are left out, unless that would leave none.
// A frame that cannot be decoded is written black, keeping its time, and the
// animation remembers it for its damage warning; a write that fails ends the
// export with a one-line error (the unfinished output goes with it).
void FeedFrames(Animation& anim, const std::vector<int32_t>& frames, int64_t unitMs, const FrameWriter& write);

// The animated file into out, which the caller then commits.
void ExportWebp(Animation& anim, const std::vector<int32_t>& frames, const Options& options, OutputFile& out);
void ExportGif(Animation& anim, const std::vector<int32_t>& frames, const Options& options, OutputFile& out);

}  // namespace yafa::tool

// An encoded animation laid out as a YAFA file: bitplanes or chunky pixels,
// full frames or vertical deltas with the unit and leading full frames that
// pack smallest, every frame packed as asked.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "encode/colour_encoder.h"
#include "writer/frame_packing.h"
#include "writer/frame_timing.h"
#include "writer/yafa_writer.h"

namespace yafa::writer {

inline constexpr int kDeltaAuto = -1;

struct LayoutRequest {
    bool chunky = false;       // frame mode 4 instead of 0; true colour is always chunky
    int delta = kDeltaAuto;    // 0 none, 1, 2 or 4 byte units, or kDeltaAuto
    Packing packing = Packing::Smallest;
    // Called as frames are packed: done out of total.
    std::function<void(size_t done, size_t total)> progress;
};

struct Layout {
    YafaBuilder builder;
    int deltaUnit = 0;  // 0: no deltas
    int fullFrames = 0;
    size_t bodyBytes = 0;
};

// Why an animation cannot have deltas of unit (0 for any unit), or empty
// when it can: deltas need one byte a pixel or planes, and HAM6 chunky
// frames would be read as HAM8 once the plug-in widens a chunky delta
// animation to 8 bits.
std::string DeltaObstacle(const encode::EncodedAnimation& animation, bool chunky);

// Nothing, with error set, when the requested delta unit cannot express the
// changes (one outside the unit's columns, a column past 255 ops).
std::optional<Layout> LayOut(const encode::EncodedAnimation& animation, const FrameTiming& timing,
                             const LayoutRequest& request, std::string& error);

}  // namespace yafa::writer

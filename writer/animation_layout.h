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
#include "pack/pack_smallest.h"
#include "writer/frame_timing.h"
#include "writer/yafa_writer.h"

namespace yafa::writer {

inline constexpr int kDeltaAuto = -1;

// Bitplanes (frame mode 0), chunky pixels (mode 4), or whichever packs
// smaller. 15- and 24-bit colour is always chunky.
enum class FrameLayout { Auto, Planar, Chunky };

struct LayoutRequest {
    FrameLayout layout = FrameLayout::Auto;
    int delta = kDeltaAuto;  // 0 none, 1, 2 or 4 byte units, or kDeltaAuto
    FramePacker packing = FramePacker::Smallest;
    unsigned threads = 0;  // frames are packed on this many threads, 0: one per core
    // Called as frames are packed, from one thread at a time: done out of total.
    std::function<void(size_t done, size_t total)> progress;
};

struct Layout {
    YafaBuilder builder;
    bool chunky = false;
    int deltaUnit = 0;  // 0: no deltas
    int fullFrames = 0;
    size_t bodyBytes = 0;
};

// Why the animation's frames cannot be deltas in that layout, or empty when
// they can: the plug-in widens chunky delta animations to 8 bits, which
// turns 15- and 24-bit pixels into palette indices and HAM6 into HAM8.
std::string DeltaObstacle(const encode::EncodedAnimation& animation, bool chunky);

// Nothing, with error set, when the request cannot be met: deltas asked for
// where they cannot be, or a unit that cannot express the changes (one
// outside the unit's columns, a column past 255 ops).
std::optional<Layout> LayOut(const encode::EncodedAnimation& animation, const FrameTiming& timing,
                             const LayoutRequest& request, std::string& error);

}  // namespace yafa::writer

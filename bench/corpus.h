// Animations for the benchmarks. The run-heavy ones are drawn from a simple
// scene (a sky that depends only on the row, a checkered ground): packers
// find long runs in them. The realistic ones hold what YAFA files hold:
// photographs (panned, for motion) and drawn cartoon frames with noise,
// gradients, outlines and text, reduced to palettes, HAM and true colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/yafa_writer.h"

namespace yafa::bench {

using writer::Bytes;

struct Animation {
    std::string name;            // e.g. ham6_320x256_delta
    writer::YafaBuilder builder; // frames as stored in the BODY
    std::vector<Bytes> images;   // each frame's full image as a full frame would hold it
};

// 320 x 256 HAM6, planar, byte-unit vertical deltas after two full frames.
const Animation& Ham6Delta();
// 640 x 480 chunky palette indices, full frames.
const Animation& Chunky8();
// 320 x 200 chunky 24-bit colour, full frames.
const Animation& Rgb24();

// The deltas of the HAM6 animation again with 2- and 4-byte units.
std::vector<Bytes> Ham6Deltas(int unit);

// Photographs and cartoon frames as 8-plane and HAM6 delta animations,
// HAM8, 8-bit chunky and 24-bit chunky; the photographs only where
// mate-backgrounds is installed.
const std::vector<Animation>& RealisticAnimations();

}  // namespace yafa::bench

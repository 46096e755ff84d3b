// Animations made of the photographs, as the export's tests and benchmarks
// meet them: a palette animation (a photograph in 256 colours under a ball
// and a scrolling banner) and true-colour ones (a pan across a photograph,
// or a shaded ball over a still one).
#pragma once

#include <optional>
#include <string>

#include "writer/yafa_writer.h"

namespace yafa::testdata {

// 8-bit chunky frames in a 3-3-2 palette, the photograph ordered-dithered.
std::optional<writer::Bytes> PaletteAnimation(const std::string& photo, int width, int height, int frames);
// 24-bit chunky frames, panning two source pixels a frame.
std::optional<writer::Bytes> PanAnimation(const std::string& photo, int width, int height, int frames);
// 24-bit chunky frames: the photograph still, a shaded ball moving over it.
std::optional<writer::Bytes> BallAnimation(const std::string& photo, int width, int height, int frames);

}  // namespace yafa::testdata

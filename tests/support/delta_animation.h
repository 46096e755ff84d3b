// Random delta animations with the images they must decode to.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "writer/yafa_writer.h"

namespace yafa::test {

struct DeltaCase {
    int width, height, depth, mode, unit, fullFlags;
    bool framePalette;
    int frames;
};

// The case as a test name, e.g. 40x10d4_mode0_unit2_onefull_palettes.
std::string DeltaCaseName(const DeltaCase& c);
inline void PrintTo(const DeltaCase& c, std::ostream* os) { *os << DeltaCaseName(c); }

struct DeltaAnimationFixture {
    writer::YafaBuilder builder;
    std::vector<std::vector<uint32_t>> expected;  // 32-bit pixels, frame by frame
};

// Frames change a little from the image two back, so a delta applied to the
// wrong image shows; full-frame flags, units and modes as the case says.
DeltaAnimationFixture BuildDeltaAnimation(const DeltaCase& c, uint32_t seed);

}  // namespace yafa::test

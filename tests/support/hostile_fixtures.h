// Small animations of every kind, for the fault, allocation and fuzz tests.
#pragma once

#include <string>
#include <vector>

#include "samples/yafa_builder.h"

namespace yafa::test {

struct NamedAnimation {
    std::string name;
    samples::Bytes file;
};

// The sample in every packing, small delta animations in every packing and
// in chunky mode, HAM6 and HAM8 with frame palettes, 15-bit and 24-bit chunky.
std::vector<NamedAnimation> HostileFixtures();

// Only the ones of a few kilobytes: seeds and per-position fault runs.
std::vector<NamedAnimation> SmallFixtures();

}  // namespace yafa::test

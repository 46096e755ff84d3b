// Small animations of every kind, for the fault, allocation and fuzz tests.
#pragma once

#include <string>
#include <vector>

#include "writer/yafa_writer.h"

namespace yafa::test {

struct NamedAnimation {
    std::string name;
    writer::Bytes file;
};

// The fixtures' names: small delta animations in every packing and in
// chunky mode, HAM6 and HAM8 with frame palettes, 15-bit and 24-bit chunky,
// and unless smallOnly the sample in every packing.
std::vector<std::string> FixtureNames(bool smallOnly = false);
NamedAnimation MakeFixture(const std::string& name);

// A fixture's name as a test name may hold it.
std::string FixtureTestName(const std::string& fixture);

// The small ones (a few kilobytes each), built: seeds and per-position fault runs.
std::vector<NamedAnimation> SmallFixtures();

// A 1 x 1 animation of frames frames, each shown for the longest delay a
// frame holds: longer than a WebP's 32-bit milliseconds reach from about
// 1640 frames on.
writer::Bytes EndlessAnimation(int frames);

}  // namespace yafa::test

/*
 * Makes small YAFA files in memory and hands them out by name. A table pairs each fixture name
 * with a maker that takes no arguments; listing names reads only the table, and a file is built
 * when MakeFixture calls its maker. Seeds are fixed in the table or in the makers, so the random
 * pixel and palette values repeat from run to run. EndlessAnimation stands apart from the table
 * and is called directly.
 */
#include "support/hostile_fixtures.h"

#include <random>

#include "container/yafa_anim.h"
#include "samples/sample_animation.h"
#include "support/delta_animation.h"

namespace yafa::test {
namespace {

using writer::Bytes;
using samples::Packing;
using writer::YafaBuilder;

// HAM frames of random values, each with its own palette block.
Bytes HamAnimation(int depth, uint32_t seed) {
    std::mt19937 rng(seed);
    constexpr int kWidth = 40, kHeight = 6, kFrames = 3;
    // HAM spends two bits of a pixel on the choice of operation, so 6-bit pixels index 16 colours
    // and 8-bit pixels 64.
    const int colors = depth == 8 ? 64 : 16;
    YafaBuilder b;
    b.info = {kWidth, kHeight, uint16_t(depth), 2, kFrames, YAFA_MODE_PLANAR,
              uint16_t(YAFA_FLAG_HAM | YAFA_FLAG_FRAME_PALETTE)};
    b.palette.resize(size_t(colors));
    for (auto& c : b.palette) c = rng() & 0xFFFFFF;
    for (int n = 0; n < kFrames; ++n) {
        Bytes pixels(kWidth * kHeight);
        // The remainder keeps each value within the frame's planes: 0 to 63 at depth 6.
        for (auto& v : pixels) v = uint8_t(rng() % (1u << depth));
        Bytes frame = writer::PlanarFromChunky(pixels, kWidth, kHeight, depth);
        std::vector<uint32_t> palette(static_cast<size_t>(colors));
        for (auto& c : palette) c = rng() & 0xFFFFFF;
        const Bytes block = writer::PaletteBlock(palette, colors);
        // The palette block goes straight after the planes, as part of the same frame's bytes.
        frame.insert(frame.end(), block.begin(), block.end());
        b.frames.push_back(frame);
    }
    // One delay per frame: this list must grow or shrink with kFrames.
    b.delays = {1, 2, 3};
    return b.Build();
}

// Chunky colour frames: two bytes per pixel at depth 15, three at 24.
Bytes TrueColourAnimation(int depth, uint32_t seed) {
    std::mt19937 rng(seed);
    constexpr int kWidth = 20, kHeight = 5, kFrames = 3;
    YafaBuilder b;
    b.info = {kWidth, kHeight, uint16_t(depth), 1, kFrames, YAFA_MODE_CHUNKY, 0};
    for (int n = 0; n < kFrames; ++n) {
        // 20 x 5 pixels make 200 bytes a frame at depth 15 and 300 at depth 24.
        Bytes frame(size_t(kWidth * kHeight * ChunkyBytesPerPixel(depth)));
        for (auto& v : frame) v = uint8_t(rng());
        b.frames.push_back(frame);
    }
    // Odd seeds set writeProf and even ones clear it: chunky24 (seed 5) has it set, chunky15 (seed
    // 6) does not.
    b.writeProf = (seed & 1) != 0;
    return b.Build();
}


using Maker = Bytes (*)();

// The packing is a template parameter so that each instance is a plain function without arguments,
// which is what Maker can point to.
template <Packing kPacking>
Bytes DeltaPlanar() {
    const DeltaCase planar{32, 6, 3, YAFA_MODE_PLANAR, 1, 0, true, 5};
    return Repack(BuildDeltaAnimation(planar, 7).builder, kPacking);
}

template <Packing kPacking>
Bytes Sample() {
    return samples::MakeSampleAnimation(kPacking);
}

Bytes DeltaChunkyWords() {
    const DeltaCase chunky{32, 4, 8, YAFA_MODE_CHUNKY, 2, YAFA_FLAG_ONE_FULL, false, 4};
    return BuildDeltaAnimation(chunky, 11).builder.Build();
}

Bytes DeltaLongsNoFull() {
    const DeltaCase longs{64, 3, 2, YAFA_MODE_PLANAR_ALT1, 4, YAFA_FLAG_NO_FULL, false, 4};
    return Repack(BuildDeltaAnimation(longs, 13).builder, Packing::Mixed);
}

struct Entry {
    const char* name;
    Maker make;
    bool small;
};

// FixtureNames keeps this order. Names must be unique, as MakeFixture takes the first match.
constexpr Entry kFixtures[] = {
    {"delta-stored", &DeltaPlanar<Packing::Stored>, true},
    {"delta-s404", &DeltaPlanar<Packing::S404>, true},
    {"delta-fast", &DeltaPlanar<Packing::Fast>, true},
    {"delta-nuke", &DeltaPlanar<Packing::Nuke>, true},
    {"delta-rake", &DeltaPlanar<Packing::Rake>, true},
    {"delta-mixed", &DeltaPlanar<Packing::Mixed>, true},
    {"delta-chunky-words", &DeltaChunkyWords, true},
    {"delta-longs-no-full", &DeltaLongsNoFull, true},
    {"ham6-frame-palettes", [] { return HamAnimation(6, 3); }, true},
    {"ham8-frame-palettes", [] { return HamAnimation(8, 4); }, true},
    {"chunky24", [] { return TrueColourAnimation(24, 5); }, true},
    {"chunky15", [] { return TrueColourAnimation(15, 6); }, true},
    {"sample-stored", &Sample<Packing::Stored>, false},
    {"sample-s404", &Sample<Packing::S404>, false},
    {"sample-fast", &Sample<Packing::Fast>, false},
    {"sample-nuke", &Sample<Packing::Nuke>, false},
    {"sample-rake", &Sample<Packing::Rake>, false},
    {"sample-mixed", &Sample<Packing::Mixed>, false},
};

}  // namespace

std::vector<std::string> FixtureNames(bool smallOnly) {
    std::vector<std::string> out;
    for (const Entry& e : kFixtures) {
        if (e.small || !smallOnly) out.push_back(e.name);
    }
    return out;
}

NamedAnimation MakeFixture(const std::string& name) {
    for (const Entry& e : kFixtures) {
        if (name == e.name) return {name, e.make()};
    }
    // An unknown name gives an empty file, not an error.
    return {name, {}};
}

std::vector<NamedAnimation> SmallFixtures() {
    std::vector<NamedAnimation> out;
    for (const std::string& name : FixtureNames(true)) out.push_back(MakeFixture(name));
    return out;
}

// Turns "ham6-frame-palettes" into "ham6_frame_palettes". The result is for display in test names;
// MakeFixture does not know it.
std::string FixtureTestName(const std::string& fixture) {
    std::string name = fixture;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

// Takes 2 to 65535 frames: the second frame is written by index, and the count is stored in 16
// bits.
writer::Bytes EndlessAnimation(int frames) {
    writer::YafaBuilder b;
    b.info = {1, 1, 24, 0, uint16_t(frames), 4, 0};
    b.frames.assign(size_t(frames), writer::Bytes{1, 2, 3});
    // One frame differs from its neighbours, so the pixel changes during the animation.
    b.frames[1] = writer::Bytes{4, 5, 6};
    b.delays.assign(size_t(frames), 65535);
    return b.Build();
}

}  // namespace yafa::test

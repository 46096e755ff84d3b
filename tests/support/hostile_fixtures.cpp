#include "support/hostile_fixtures.h"

#include <random>

#include "container/yafa_anim.h"
#include "samples/sample_animation.h"
#include "support/delta_animation.h"

namespace yafa::test {
namespace {

using samples::Bytes;
using samples::Packing;
using samples::YafaBuilder;

constexpr Packing kPackings[] = {Packing::Stored, Packing::S404, Packing::Fast,
                                 Packing::Nuke,   Packing::Rake, Packing::Mixed};

// HAM frames of random values, each with its own palette block.
Bytes HamAnimation(int depth, uint32_t seed) {
    std::mt19937 rng(seed);
    constexpr int kWidth = 40, kHeight = 6, kFrames = 3;
    const int colors = depth == 8 ? 64 : 16;
    YafaBuilder b;
    b.info = {kWidth, kHeight, uint16_t(depth), 2, kFrames, YAFA_MODE_PLANAR,
              uint16_t(YAFA_FLAG_HAM | YAFA_FLAG_FRAME_PALETTE)};
    b.palette.resize(size_t(colors));
    for (auto& c : b.palette) c = rng() & 0xFFFFFF;
    for (int n = 0; n < kFrames; ++n) {
        Bytes pixels(kWidth * kHeight);
        for (auto& v : pixels) v = uint8_t(rng() % (1u << depth));
        Bytes frame = samples::PlanarFromChunky(pixels, kWidth, kHeight, depth);
        std::vector<uint32_t> palette(static_cast<size_t>(colors));
        for (auto& c : palette) c = rng() & 0xFFFFFF;
        const Bytes block = samples::PaletteBlock(palette, colors);
        frame.insert(frame.end(), block.begin(), block.end());
        b.frames.push_back(frame);
    }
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
        Bytes frame(size_t(kWidth * kHeight * ChunkyBytesPerPixel(depth)));
        for (auto& v : frame) v = uint8_t(rng());
        b.frames.push_back(frame);
    }
    b.writeProf = (seed & 1) != 0;
    return b.Build();
}

}  // namespace

std::vector<NamedAnimation> SmallFixtures() {
    std::vector<NamedAnimation> out;
    const DeltaCase planar{32, 6, 3, YAFA_MODE_PLANAR, 1, 0, true, 5};
    const YafaBuilder delta = BuildDeltaAnimation(planar, 7).builder;
    for (Packing p : kPackings) out.push_back({std::string("delta-") + samples::PackingName(p), Repack(delta, p)});
    const DeltaCase chunky{32, 4, 8, YAFA_MODE_CHUNKY, 2, YAFA_FLAG_ONE_FULL, false, 4};
    out.push_back({"delta-chunky-words", BuildDeltaAnimation(chunky, 11).builder.Build()});
    const DeltaCase longs{64, 3, 2, YAFA_MODE_PLANAR_ALT1, 4, YAFA_FLAG_NO_FULL, false, 4};
    out.push_back({"delta-longs-no-full", Repack(BuildDeltaAnimation(longs, 13).builder, Packing::Mixed)});
    out.push_back({"ham6-frame-palettes", HamAnimation(6, 3)});
    out.push_back({"ham8-frame-palettes", HamAnimation(8, 4)});
    out.push_back({"chunky24", TrueColourAnimation(24, 5)});
    out.push_back({"chunky15", TrueColourAnimation(15, 6)});
    return out;
}

std::vector<NamedAnimation> HostileFixtures() {
    std::vector<NamedAnimation> out = SmallFixtures();
    for (Packing p : kPackings) {
        out.push_back({std::string("sample-") + samples::PackingName(p), samples::MakeSampleAnimation(p)});
    }
    return out;
}

}  // namespace yafa::test

// Frames as YAFA holds them, for measuring the packers against zlib: the
// sample animation's BODY frames, photographs in every colour kind the
// writer makes (palette chunky and planar, HAM6 planar, 24-bit chunky, and
// delta frames of a slow pan), and procedurally drawn cartoon frames (flat
// regions, outlines, text-like shapes, and deltas of their motion).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yafa::test {

using Frames = std::vector<std::vector<uint8_t>>;

struct PackCorpus {
    std::string name;  // sample, sample_chunky, photo or cartoon
    Frames frames;
};

// The sample animation's BODY frames as stored.
PackCorpus SampleCorpus();
// The sample's frames as `yafa create --pack smallest` lays them out: whole
// chunky frames of palette indices.
PackCorpus SampleChunkyCorpus();
// Frames of the first photoCount photographs (all when 0), 320 x 256; empty
// frames when no photograph is installed.
PackCorpus PhotoCorpus(size_t photoCount = 0);
// Cartoon frames, 320 x 256.
PackCorpus CartoonCorpus();

// The frame compressed alone by zlib at level 9, as compress2 gives it.
size_t Zlib9Size(const std::vector<uint8_t>& frame);
// The same with deflate's fixed codes only: zlib's matches without the
// entropy coding fitted to each frame, which no YAFA packing has either.
size_t Zlib9FixedSize(const std::vector<uint8_t>& frame);

}  // namespace yafa::test

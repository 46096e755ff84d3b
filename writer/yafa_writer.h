// Writes YAFA files in memory: yafa create, the tests' fixtures, the
// benchmarks' corpus and the project's sample animation all come from here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/yafa_format.h"

namespace yafa::writer {

using Bytes = std::vector<uint8_t>;

struct Info {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
    uint16_t speed = 0;
    uint16_t frameCount = 0;
    uint16_t frameMode = 0;
    uint16_t flags = 0;
};

struct Chunk {
    std::string tag;  // four characters
    Bytes data;
};

// Builds FORM YAFA with INFO, PROF, DRGB, TTBL, any extra chunks, then BODY,
// every size and count true: the FORM's and each chunk's size, pad bytes
// after odd chunks, PROF's running ends. The BODY holds the frames one after
// another, and after an S404 last frame the bytes its block reaches past it.
struct YafaBuilder {
    Info info;
    std::vector<uint32_t> palette;  // DRGB entries 0x00RRGGBB; no DRGB when empty
    std::vector<uint16_t> delays;   // TTBL entries; no TTBL when empty
    bool writeProf = true;
    std::vector<Bytes> frames;      // each frame's bytes as stored in the BODY
    std::vector<Chunk> extraChunks; // written after TTBL, before BODY

    Bytes Build() const;
};

// Appends a chunk with its header and pad byte.
void AppendChunk(Bytes& out, const char tag[4], std::span<const uint8_t> data);
void AppendBE16(Bytes& out, uint32_t v);
void AppendBE32(Bytes& out, uint32_t v);

// 12-byte colour entries as DRGB and palette blocks store them: each
// component's byte repeated through its 32-bit value.
void AppendColor(Bytes& out, uint32_t rgb);
// A frame's palette block: header, colorCount entries, trailer.
Bytes PaletteBlock(std::span<const uint32_t> colors, int colorCount);

using yafa::RowBytes;
// Bitplanes (depth planes of height rows of RowBytes) from one value per pixel.
Bytes PlanarFromChunky(std::span<const uint8_t> pixels, int width, int height, int depth);
// The plane buffer image of a chunky frame: its pixels, then zeros.
Bytes PlaneImageFromChunky(std::span<const uint8_t> pixels, int width, int height, int depth);

}  // namespace yafa::writer

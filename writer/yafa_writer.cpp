/*
 * Serialises an animation into an IFF-style FORM in memory, and converts chunky pixels to the
 * plane layouts that frames and deltas use. Build collects the chunks in one buffer first, because
 * the FORM header needs their total size, and writes every number through the big-endian helpers.
 * Frames are taken as they are: packing and palette blocks must be done before Build is called.
 */
#include "writer/yafa_writer.h"

#include <algorithm>
#include <cstring>

#include "pack/s404_pack.h"

namespace yafa::writer {

// Keeps the low 16 bits, high byte first: 0x1234 becomes 12 34.
void AppendBE16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void AppendBE32(Bytes& out, uint32_t v) {
    AppendBE16(out, v >> 16);
    AppendBE16(out, v & 0xFFFF);
}

// Reads exactly four bytes of the tag and needs no terminator.
void AppendChunk(Bytes& out, const char tag[4], std::span<const uint8_t> data) {
    out.insert(out.end(), tag, tag + 4);
    AppendBE32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The pad byte is not in the size field: 3 data bytes give size 3 but 12 bytes written.
    if (data.size() & 1) out.push_back(0);
}

void AppendColor(Bytes& out, uint32_t rgb) {
    // Each component is a 32-bit fraction of full intensity, of which the
    // reader takes the first byte: the byte repeated is the same fraction.
    for (int shift : {16, 8, 0}) out.insert(out.end(), 4, static_cast<uint8_t>(rgb >> shift));
}

// The head states colorCount, so exactly that many entries must follow: missing colours become
// black and surplus ones are dropped.
Bytes PaletteBlock(std::span<const uint32_t> colors, int colorCount) {
    Bytes block;
    AppendBE32(block, PaletteBlockHead(colorCount));
    for (int i = 0; i < colorCount; ++i) AppendColor(block, size_t(i) < colors.size() ? colors[size_t(i)] : 0);
    AppendBE32(block, YAFA_PALETTE_BLOCK_TAIL);
    return block;
}

Bytes YafaBuilder::Build() const {
    Bytes chunks;
    Bytes infoData;
    for (uint16_t v : {info.width, info.height, info.depth, info.speed, info.frameCount, info.frameMode, info.flags}) {
        AppendBE16(infoData, v);
    }
    AppendChunk(chunks, "INFO", infoData);
    if (writeProf) {
        Bytes prof;
        uint32_t end = 0;
        // Each entry is the offset where its frame ends: frames of 10 and 6 bytes give 10 and 16.
        for (const Bytes& f : frames) AppendBE32(prof, end += static_cast<uint32_t>(f.size()));
        AppendChunk(chunks, "PROF", prof);
    }
    if (!palette.empty()) {
        Bytes drgb;
        AppendBE16(drgb, static_cast<uint32_t>(palette.size()));
        AppendBE16(drgb, 0);
        for (uint32_t c : palette) AppendColor(drgb, c);
        AppendChunk(chunks, "DRGB", drgb);
    }
    if (!delays.empty()) {
        Bytes ttbl;
        for (uint16_t d : delays) AppendBE16(ttbl, d);
        AppendChunk(chunks, "TTBL", ttbl);
    }
    for (const Chunk& c : extraChunks) AppendChunk(chunks, c.tag.c_str(), c.data);
    Bytes body;
    for (const Bytes& f : frames) body.insert(body.end(), f.begin(), f.end());
    // The last frame's S404 block reaches past it; those bytes lie in the BODY.
    if (!frames.empty() && frames.back().size() >= 4 && std::memcmp(frames.back().data(), "S404", 4) == 0) {
        // These zeros count in the BODY's size but not in PROF, whose last end stays at the
        // frame's own.
        body.insert(body.end(), kS404ReadPastFrame, 0);
    }
    AppendChunk(chunks, "BODY", body);

    Bytes file = {'F', 'O', 'R', 'M'};
    // The extra 4 is the YAFA type, which the FORM's size includes; its own 8-byte header is not
    // counted.
    AppendBE32(file, static_cast<uint32_t>(chunks.size() + 4));
    file.insert(file.end(), {'Y', 'A', 'F', 'A'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

Bytes PlanarFromChunky(std::span<const uint8_t> pixels, int width, int height, int depth) {
    const size_t rowBytes = size_t(RowBytes(width));
    Bytes planes(size_t(depth) * size_t(height) * rowBytes, 0);
    // Bit p of a pixel goes to plane p. A pixel has 8 bits, so planes past the eighth stay zero.
    for (int p = 0; p < depth && p < 8; ++p) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = planes.data() + (size_t(p) * size_t(height) + size_t(y)) * rowBytes;
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1 of the row.
                if ((pixels[size_t(y) * size_t(width) + size_t(x)] >> p) & 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    return planes;
}

Bytes PlaneImageFromChunky(std::span<const uint8_t> pixels, int width, int height, int depth) {
    Bytes image(size_t(depth) * size_t(height) * size_t(RowBytes(width)), 0);
    // Bounded by source, buffer and pixel count, so short input leaves zeros and a small buffer is
    // not overrun.
    std::copy_n(pixels.begin(), std::min({pixels.size(), image.size(), size_t(width) * size_t(height)}), image.begin());
    return image;
}

}  // namespace yafa::writer

/*
 * Builds a random animation and, beside it, the pixels a correct decoder must show for each frame.
 * Each frame is first made as a whole plane-buffer image and kept in a list; the builder gets that
 * image in full or as a delta against an earlier one, while the expected pixels come straight from
 * the image and never pass through the delta. Frames must therefore be made in order. One
 * generator seeded by the caller drives every random choice.
 */
#include "support/delta_animation.h"

#include <algorithm>
#include <random>

#include "container/yafa_anim.h"
#include "encode/delta_encoder.h"
#include "support/plugin_fixture.h"
#include "support/reference.h"

namespace yafa::test {

using encode::EncodeDelta;
using writer::PlanarFromChunky;
using writer::PlaneImageFromChunky;
using writer::RowBytes;

// The frame count is not part of the name, so cases that differ only there would share one.
std::string DeltaCaseName(const DeltaCase& c) {
    std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "d" + std::to_string(c.depth) +
                       "_mode" + std::to_string(c.mode) + "_unit" + std::to_string(c.unit);
    if (c.fullFlags & YAFA_FLAG_ONE_FULL) name += "_onefull";
    if (c.fullFlags & YAFA_FLAG_NO_FULL) name += "_nofull";
    if (c.framePalette) name += "_palettes";
    return name;
}

DeltaAnimationFixture BuildDeltaAnimation(const DeltaCase& c, uint32_t seed) {
    std::mt19937 rng(seed);
    const bool chunky = c.mode >= 3;
    const int depth = chunky ? 8 : c.depth;
    const size_t rowBytes = size_t(RowBytes(c.width));
    // Deltas of 2 or 4 byte units reach whole units only: at width 40, unit 2 gives 40 / 16 * 2 =
    // 4 bytes, so the last 8 pixels of a row stay out of reach.
    const size_t columnsBytes = size_t(c.unit == 2 ? c.width / 16 * 2 : c.unit == 4 ? c.width / 32 * 4 : int(rowBytes));
    const size_t planeSize = size_t(depth) * size_t(c.height) * rowBytes;
    // YAFA_FLAG_NO_FULL wins when both flags are set: every frame is then a delta, the first one
    // included.
    const int fullFrames = (c.fullFlags & YAFA_FLAG_NO_FULL) ? 0 : (c.fullFlags & YAFA_FLAG_ONE_FULL) ? 1 : 2;

    std::vector<Bytes> planes;  // each frame's plane-buffer image
    std::vector<std::vector<uint32_t>> palettes;
    DeltaAnimationFixture out;
    writer::YafaBuilder& b = out.builder;
    b.info = {uint16_t(c.width), uint16_t(c.height), uint16_t(c.depth), 3, uint16_t(c.frames), uint16_t(c.mode),
              uint16_t(YAFA_FLAG_DELTA | c.fullFlags | (c.unit == 2 ? YAFA_FLAG_DELTA_WORD : 0) |
                       (c.unit == 4 ? YAFA_FLAG_DELTA_LONG : 0) | (c.framePalette ? YAFA_FLAG_FRAME_PALETTE : 0))};
    const int colorCount = 1 << depth;
    std::vector<uint32_t> palette(256);
    for (auto& p : palette) p = rng() & 0xFFFFFF;
    b.palette = palette;

    for (int n = 0; n < c.frames; ++n) {
        // Mostly the image two frames back (frame 1: frame 0), with scattered
        // changes, so that a delta applied to the wrong image shows.
        Bytes image = n >= 2 ? planes[size_t(n - 2)] : n == 1 ? planes[0] : Bytes(planeSize, 0);
        Bytes pixels(size_t(c.width) * size_t(c.height));
        if (n == 0) {
            for (auto& v : pixels) v = uint8_t(rng() % unsigned(colorCount));
            image = chunky ? PlaneImageFromChunky(pixels, c.width, c.height, depth)
                           : PlanarFromChunky(pixels, c.width, c.height, depth);
        }
        const size_t changes = 1 + rng() % (planeSize / 4 + 1);
        for (size_t k = 0; k < changes; ++k) {
            const size_t at = rng() % planeSize;
            // Runs of one value give repeat ops; mixed rows give copies.
            const int run = int(rng() % 6);
            // Steps down one byte column, 1 to 6 rows, and may run on into the next plane; only
            // the buffer's end stops it.
            for (int r = 0; r <= run && at + size_t(r) * rowBytes < planeSize; ++r) {
                image[at + size_t(r) * rowBytes] = run > 2 ? uint8_t(0x5A + k) : uint8_t(rng());
            }
        }
        // Bytes of a row past the delta columns never change, and chunky
        // pixels live in the first width x height bytes only.
        for (size_t i = 0; i < planeSize; ++i) {
            const bool pastPixels = chunky && i >= size_t(c.width) * size_t(c.height);
            // Frame 0 is cleared too, so these bytes are zero in every image and every base, and
            // no delta is asked to change them.
            if (i % rowBytes >= columnsBytes || pastPixels) image[i] = 0;
        }
        planes.push_back(image);

        std::vector<uint32_t> framePalette = palette;
        if (c.framePalette) {
            // Only the entries the depth can address are renewed, which are also those the frame's
            // palette block stores.
            for (int i = 0; i < colorCount; ++i) framePalette[size_t(i)] = rng() & 0xFFFFFF;
            palette = framePalette;
        }
        palettes.push_back(framePalette);

        Bytes frame;
        if (n < fullFrames) {
            // A chunky full frame stores width x height bytes, without the rest of the plane
            // buffer.
            frame = chunky ? Bytes(image.begin(), image.begin() + std::ptrdiff_t(c.width * c.height)) : image;
        } else {
            // The image the delta is applied to, as the full-frame flags decide.
            const bool both = (c.fullFlags & YAFA_FLAG_NO_FULL) && (c.fullFlags & YAFA_FLAG_ONE_FULL);
            const bool one = !(c.fullFlags & YAFA_FLAG_NO_FULL) && (c.fullFlags & YAFA_FLAG_ONE_FULL);
            // Stays zero for frame 0, and for frame 1 when YAFA_FLAG_NO_FULL stands alone, as no
            // earlier image counts as a base there.
            Bytes base(planeSize, 0);
            if (n >= 3) {
                base = planes[size_t(n - 2)];
            } else if (n == 2) {
                base = planes[0];
            } else if (n == 1) {
                base = (one || both) ? planes[0] : Bytes(planeSize, 0);
            }
            frame = EncodeDelta(base, image, c.width, c.height, depth, c.unit).value();
        }
        if (c.framePalette) {
            // The palette follows the image data, in full and delta frames alike.
            const Bytes block = writer::PaletteBlock(framePalette, colorCount);
            frame.insert(frame.end(), block.begin(), block.end());
        }
        b.frames.push_back(frame);

        Bytes indices(size_t(c.width) * size_t(c.height));
        if (chunky) {
            std::copy_n(image.begin(), indices.size(), indices.begin());
        } else {
            indices = ReferencePlanesToChunky(image, c.width, c.height, depth, int(rowBytes));
        }
        out.expected.push_back(Expand(indices, framePalette));
    }
    return out;
}

}  // namespace yafa::test

/*
 * Builds lists of frames for measuring packers and sizes single frames with zlib for comparison. A
 * photograph is loaded, reduced to a palette and mapped to indices, then stored as chunky, planar,
 * HAM6 and RGB frames, followed by a delta animation of its pan. Cartoon frames are drawn by
 * arithmetic alone and go through the same planar and delta step. A photograph that cannot be
 * loaded is left out, while a quantiser or zlib failure throws.
 */
#include "support/pack_corpus.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "encode/delta_encoder.h"
#include "samples/sample_animation.h"
#include "support/ham_baselines.h"
#include "testdata/photos.h"
#include "writer/yafa_writer.h"

namespace yafa::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 256;

using Palette = std::vector<uint32_t>;

// Squared, so it orders colours as the true distance would without a square root. The largest
// value, 3 x 255 x 255 = 195075, fits an int. Bits 24 to 31 of a are ignored.
int Distance(uint32_t a, int r, int g, int b) {
    const int dr = int(a >> 16 & 255) - r, dg = int(a >> 8 & 255) - g, db = int(a & 255) - b;
    return dr * dr + dg * dg + db * db;
}

// A palette of at most colors entries for image, from the tool's quantiser.
Palette Quantise(const encode::RgbImage& image, int colors) {
    const std::optional<imageio::Quantized> q = QuantiseImage(image, colors);
    if (!q) throw std::runtime_error("quantising failed");
    return q->palette;
}

// Every pixel its nearest palette entry, without dithering.
std::vector<uint8_t> Remap(const encode::RgbImage& image, const Palette& palette) {
    std::vector<uint8_t> pixels(size_t(image.width) * size_t(image.height));
    for (size_t p = 0; p < pixels.size(); ++p) {
        const int r = image.rgb[3 * p], g = image.rgb[3 * p + 1], b = image.rgb[3 * p + 2];
        int best = 0;
        for (size_t i = 1; i < palette.size(); ++i) {
            // The strict comparison keeps the lowest index on a tie.
            if (Distance(palette[i], r, g, b) < Distance(palette[size_t(best)], r, g, b)) best = int(i);
        }
        // The index has to fit a byte, so a palette may hold at most 256 entries.
        pixels[p] = uint8_t(best);
    }
    return pixels;
}

// Planar frames of images 0 and 1 whole, then each later one as a byte-unit
// delta against the image two before it, as the plane buffers hold them.
void AddPlanarAnimation(Frames& frames, const std::vector<std::vector<uint8_t>>& pixels, int depth) {
    std::vector<std::vector<uint8_t>> planes;
    for (const auto& p : pixels) planes.push_back(writer::PlanarFromChunky(p, kWidth, kHeight, depth));
    for (size_t n = 0; n < planes.size(); ++n) {
        // Of four images, 0 and 1 go in whole, 2 becomes a delta from 0 and 3 a delta from 1.
        frames.push_back(n < 2 ? planes[n] : encode::EncodeDelta(planes[n - 2], planes[n], kWidth, kHeight, depth, 1).value());
    }
}

// Cartoon frame n: banded sky, hills, outlined shapes that move, and lines
// of text-like glyphs in a speech box.
std::vector<uint8_t> CartoonPixels(int n) {
    std::vector<uint8_t> px(size_t(kWidth) * kHeight);
    auto at = [&](int x, int y) -> uint8_t& { return px[size_t(y) * kWidth + size_t(x)]; };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // A zigzag horizon with slopes 40 pixels wide: x = 0 gives 170, x = 20 gives 180, x =
            // 40 gives the lowest point, 190, and x = 79 is back at 170.
            const int hill = 170 + int(20 * ((x / 40) % 2 == 0 ? (x % 40) : 40 - x % 40) / 40);
            // The sky takes indices 1 to 5 in bands of 40 rows; the ground is 8, and 9 below row
            // 220.
            at(x, y) = y >= hill ? uint8_t(8 + (y > 220)) : uint8_t(1 + y / 40);
        }
    }
    struct Shape {
        int cx, cy, rx, ry;
        uint8_t fill;
        bool round;
    };
    const Shape shapes[] = {{60 + 3 * n, 150, 30, 40, 12, true},
                            {200 - 2 * n, 180, 45, 25, 14, false},
                            {250, 60 + n, 20, 20, 17, true},
                            {120 + n, 200, 18, 30, 20, true}};
    for (const Shape& s : shapes) {
        // Clamping to the picture keeps at() inside px when a shape reaches over an edge.
        for (int y = std::max(0, s.cy - s.ry - 2); y <= std::min(kHeight - 1, s.cy + s.ry + 2); ++y) {
            for (int x = std::max(0, s.cx - s.rx - 2); x <= std::min(kWidth - 1, s.cx + s.rx + 2); ++x) {
                const double dx = double(x - s.cx) / s.rx, dy = double(y - s.cy) / s.ry;
                const double d = s.round ? dx * dx + dy * dy : std::max(dx * dx, dy * dy);
                // d is a squared ratio, so the outline (index 0) starts at about 0.92 of the
                // radius. The lower part of a shape takes the next index, fill + 1, as shading.
                if (d <= 1.0) at(x, y) = d > 0.85 ? 0 : uint8_t(s.fill + (dy > 0.3));
            }
        }
    }
    // A speech box with glyphs: 5 x 7 cells from a fixed pseudo-random font.
    for (int y = 12; y < 60; ++y) {
        for (int x = 20; x < 180; ++x) at(x, y) = (y == 12 || y == 59 || x == 20 || x == 179) ? 0 : 31;
    }
    // The seed restarts for each frame, so the text stays the same and the deltas between frames
    // come from the moving shapes.
    uint32_t seed = 12345;
    for (int line = 0; line < 4; ++line) {
        for (int c = 0; c < 24; ++c) {
            seed = seed * 1103515245u + 12345u;
            // Every fifth cell gets 100 or more and is left blank; the seed has already advanced
            // by then.
            const uint32_t glyph = (seed >> 8) % 26 + (c % 5 == 4 ? 100 : 0);
            if (glyph >= 100) continue;  // a space
            for (int gy = 0; gy < 7; ++gy) {
                for (int gx = 0; gx < 5; ++gx) {
                    const uint32_t shape = glyph * 2654435761u;
                    // A glyph's 35 pixels draw on 31 bits of its hash, so the last four, gx = 4
                    // with gy = 3 to 6, reuse bits 0 to 3. Glyph 0 hashes to 0 and draws nothing.
                    if ((shape >> ((gx * 7 + gy) % 31) & 1) != 0) at(25 + c * 6 + gx, 17 + line * 10 + gy) = 0;
                }
            }
        }
    }
    return px;
}

}  // namespace

PackCorpus SampleCorpus() { return {"sample", samples::SampleStoredFrames()}; }

PackCorpus SampleChunkyCorpus() {
    PackCorpus corpus{"sample_chunky", {}};
    for (int n = 0; n < samples::kSampleFrames; ++n) corpus.frames.push_back(samples::SampleFramePixels(n));
    return corpus;
}

PackCorpus PhotoCorpus(size_t photoCount) {
    PackCorpus corpus{"photo", {}};
    std::vector<std::string> names = testdata::PhotoNames();
    // The size check matters because resize would otherwise add empty names when fewer photographs
    // exist than were asked for.
    if (photoCount != 0 && names.size() > photoCount) names.resize(photoCount);
    for (const std::string& name : names) {
        const auto image = testdata::LoadPhoto(name, kWidth, kHeight);
        if (!image) continue;
        const Palette palette = Quantise(*image, 256);
        const std::vector<uint8_t> chunky = Remap(*image, palette);
        corpus.frames.push_back(chunky);
        corpus.frames.push_back(writer::PlanarFromChunky(chunky, kWidth, kHeight, 8));
        corpus.frames.push_back(writer::PlanarFromChunky(EncodeGreedyHam(*image, encode::HamKind::Ham6).frame.values, kWidth, kHeight, 6));
        corpus.frames.push_back(image->rgb);
        std::vector<std::vector<uint8_t>> pan;
        for (int n = 0; n < 4; ++n) {
            const auto frame = testdata::LoadPhotoPan(name, kWidth, kHeight, n, 16);
            // The pan uses the still photograph's palette, so an index means the same colour in
            // each frame and the deltas compare like with like.
            if (frame) pan.push_back(Remap(*frame, palette));
        }
        AddPlanarAnimation(corpus.frames, pan, 8);
    }
    return corpus;
}

PackCorpus CartoonCorpus() {
    PackCorpus corpus{"cartoon", {CartoonPixels(0)}};
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 4; ++n) frames.push_back(CartoonPixels(n));
    // Five planes hold indices up to 31, the speech box's fill and the highest one drawn.
    AddPlanarAnimation(corpus.frames, frames, 5);
    return corpus;
}

size_t Zlib9Size(const std::vector<uint8_t>& frame) {
    // Passed in as the buffer's capacity; compress2 replaces it with the number of bytes written.
    uLongf size = compressBound(uLong(frame.size()));
    std::vector<Bytef> out(size);
    if (compress2(out.data(), &size, frame.data(), uLong(frame.size()), 9) != Z_OK) {
        throw std::runtime_error("zlib failed");
    }
    return size;
}

size_t Zlib9FixedSize(const std::vector<uint8_t>& frame) {
    z_stream z{};
    // Window bits of 15 ask for the zlib header and trailer, which compress2 writes too, so both
    // sizes carry the same wrapping.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_FIXED) != Z_OK) throw std::runtime_error("zlib failed");
    std::vector<Bytef> out(deflateBound(&z, uLong(frame.size())));
    z.next_in = const_cast<Bytef*>(frame.data());
    z.avail_in = uInt(frame.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    // Read before deflateEnd, which comes ahead of the result check so that the stream's memory is
    // released on failure too.
    const size_t size = z.total_out;
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("zlib failed");
    return size;
}

}  // namespace yafa::test

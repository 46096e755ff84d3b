/*
 * Draws the benchmark animations in code, so they need no input files. Scene decides what lies at
 * a pixel of frame t; SceneColor turns that into RGB for the HAM and 24-bit animations, SceneIndex
 * into a palette index for the 8-bit one. HAM frames go on through HamFrame and PlanarFromChunky
 * to plane images, which are drawn once and serve both as full frames and as the sources of the
 * deltas. Each animation is built on first use in a function-local static and handed out by const
 * reference, so a caller copies the builder before changing it.
 */
#include "bench/corpus.h"

#include "bench/greedy_ham.h"

#include <cmath>

#include "encode/delta_encoder.h"

namespace yafa::bench {
namespace {

// The balls' phase makes one full turn over this many frames, so a frame 16 would find them where
// frame 0 did.
constexpr int kFrames = 16;

struct Rgb {
    int r, g, b;
};

uint32_t Hash(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ h >> 13;
}

// What a scene element puts at a pixel: 0 background, 1 ground, 2 ball, 3 glyph ink, 4 text band.
struct Hit {
    int kind;
    int shade;  // 0 to 63 within the element
};

// One scene in any size: a sky gradient, a scrolling checkered ground, three
// moving balls and two lines of scrolling glyphs.
Hit Scene(int x, int y, int t, int w, int h) {
    const double phase = t * 2 * 3.14159265358979 / kFrames;
    for (int i = 0; i < 3; ++i) {
        const int cx = int(w / 2 + (w / 3) * std::cos(phase + i * 2.1));
        const int cy = int(h / 2 + (h / 5) * std::sin(2 * phase + i));
        // Radii are 22, 26 and 30 at a width of 320. The first ball that covers the pixel wins, so
        // ball 0 lies in front, and the balls lie over text and ground.
        const int radius = w / 14 + i * 4;
        const int dx = x - cx, dy = y - cy;
        const int d2 = dx * dx + dy * dy;
        // Inside the circle dx + dy stays within about 1.41 radii of zero, so the second term runs
        // from 2 to 17. Steps of 21 then give the balls separate shade ranges; the centre of ball
        // 1 has 21 + 10 = 31.
        if (d2 < radius * radius) return {2, (i * 21 + (dx + dy + 2 * radius) * 20 / (4 * radius)) & 63};
    }
    const int bandTop = h / 10;
    const int lineHeight = 10;
    if (y >= bandTop && y < bandTop + 2 * lineHeight) {
        const int line = (y - bandTop) / lineHeight;
        const int gy = (y - bandTop) % lineHeight;
        // The 1000 keeps sx positive where the second line shifts by -30 in frame 15. Division
        // rounds towards zero, so a negative sx would spoil the 8-pixel cells.
        const int sx = x + t * (line == 0 ? 3 : -2) + 1000;
        const int glyph = sx / 8, gx = sx % 8;
        const uint32_t code = Hash(uint32_t(glyph), uint32_t(line)) % 40;  // some glyphs are spaces
        const bool ink = code < 34 && gx < 6 && gy > 1 && gy < 9 && (Hash(code, uint32_t(gx * 16 + gy)) & 3) != 0;
        return {ink ? 3 : 4, ink ? 63 : 8};
    }
    if (y > h * 2 / 3) {
        const int check = ((x + t * 4) / 20 + (y - h * 2 / 3) / 12) & 1;
        // The ramp stays below 32, so the two kinds of square use separate halves of the shades:
        // at h = 256 the bottom row gives 85 * 31 / 86 = 30, or 62 where check is 1.
        return {1, check * 32 + (y - h * 2 / 3) * 31 / (h / 3 + 1)};
    }
    return {0, y * 63 / (h * 2 / 3)};
}

Rgb SceneColor(int x, int y, int t, int w, int h) {
    const Hit hit = Scene(x, y, t, w, h);
    const int s = hit.shade;
    switch (hit.kind) {
        case 0: return {40 + s * 2, 90 + s * 2, 230 - s};
        case 1: return {30 + s, 110 + s * 2, 30 + s / 2};
        case 2: return {120 + s * 2, 40 + s * 3, 60 + s};
        case 3: return {250, 250, 220};
        default: return {20, 20, 40};
    }
}

uint8_t SceneIndex(int x, int y, int t, int w, int h) {
    const Hit hit = Scene(x, y, t, w, h);
    // Each kind has a bank of 64 entries, and ink lands on 192 + 63 = 255. Kind 4 would start at
    // 256, which a byte cannot hold, so the band takes entry 192.
    return uint8_t(hit.kind == 4 ? 192 : hit.kind * 64 + hit.shade);
}

// The first three banks repeat the formulas of SceneColor, and entry 192 is its band colour; a
// change there has to be made here too.
std::vector<uint32_t> ChunkyPalette() {
    std::vector<uint32_t> palette;
    for (int i = 0; i < 256; ++i) {
        const int s = i & 63;
        Rgb c = i < 64 ? Rgb{40 + s * 2, 90 + s * 2, 230 - s}
                : i < 128 ? Rgb{30 + s, 110 + s * 2, 30 + s / 2}
                : i < 192 ? Rgb{120 + s * 2, 40 + s * 3, 60 + s}
                          : Rgb{20 + s * 3, 20 + s * 3, 40 + s * 2};
        palette.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
    }
    return palette;
}

std::vector<uint32_t> HamPalette() {
    const Rgb colors[16] = {{0, 0, 0},      {240, 240, 240}, {20, 20, 40},    {250, 250, 220},
                            {40, 90, 230},  {100, 150, 200}, {160, 210, 170}, {30, 110, 30},
                            {60, 170, 45},  {90, 230, 60},   {120, 40, 60},   {200, 150, 100},
                            {240, 230, 120}, {128, 128, 128}, {64, 64, 64},   {192, 192, 192}};
    std::vector<uint32_t> palette;
    for (const Rgb& c : colors) palette.push_back(uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
    return palette;
}

Bytes HamFrame(const std::vector<uint32_t>& palette, int t, int w, int h) {
    Bytes values(size_t(w) * size_t(h));
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = SceneColor(x, y, t, w, h);
            row[size_t(x)] = uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
        }
        // Each row is coded on its own, because GreedyHamRow starts from a black held colour at
        // every call.
        GreedyHamRow(palette, 4, row.data(), w, values.data() + size_t(y) * size_t(w));
    }
    return values;
}

std::vector<uint16_t> Delays() { return std::vector<uint16_t>(kFrames, 2); }

std::vector<Bytes> HamPlaneImages() {
    const auto palette = HamPalette();
    std::vector<Bytes> images;
    for (int t = 0; t < kFrames; ++t)
        images.push_back(writer::PlanarFromChunky(HamFrame(palette, t, 320, 256), 320, 256, 6));
    return images;
}

const std::vector<Bytes>& CachedHamPlaneImages() {
    static const std::vector<Bytes> images = HamPlaneImages();
    return images;
}

}  // namespace

std::vector<Bytes> Ham6Deltas(int unit) {
    const auto& images = CachedHamPlaneImages();
    std::vector<Bytes> deltas;
    // A delta patches the image two frames back, so the first two images get none: 16 images give
    // 14 deltas.
    for (size_t n = 2; n < images.size(); ++n)
        deltas.push_back(encode::EncodeDelta(images[n - 2], images[n], 320, 256, 6, unit).value());
    return deltas;
}

const Animation& Ham6Delta() {
    static const Animation anim = [] {
        Animation a;
        a.name = "ham6_320x256_delta";
        a.builder.info = {320, 256, 6, 2, uint16_t(kFrames), 0, 1 | 4};  // HAM, vertical deltas
        a.builder.palette = HamPalette();
        a.builder.delays = Delays();
        a.images = CachedHamPlaneImages();
        a.builder.frames = {a.images[0], a.images[1]};
        for (Bytes& d : Ham6Deltas(1)) a.builder.frames.push_back(std::move(d));
        return a;
    }();
    return anim;
}

const Animation& Chunky8() {
    static const Animation anim = [] {
        Animation a;
        a.name = "chunky8_640x480";
        a.builder.info = {640, 480, 8, 2, uint16_t(kFrames), 4, 0};
        a.builder.palette = ChunkyPalette();
        a.builder.delays = Delays();
        for (int t = 0; t < kFrames; ++t) {
            Bytes frame(640 * 480);
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) frame[size_t(y) * 640 + size_t(x)] = SceneIndex(x, y, t, 640, 480);
            a.images.push_back(frame);
        }
        a.builder.frames = a.images;
        return a;
    }();
    return anim;
}

const Animation& Rgb24() {
    static const Animation anim = [] {
        Animation a;
        a.name = "rgb24_320x200";
        a.builder.info = {320, 200, 24, 2, uint16_t(kFrames), 4, 0};
        a.builder.delays = Delays();
        for (int t = 0; t < kFrames; ++t) {
            Bytes frame;
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 320; ++x) {
                    const Rgb c = SceneColor(x, y, t, 320, 200);
                    frame.insert(frame.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
                }
            }
            a.images.push_back(frame);
        }
        a.builder.frames = a.images;
        return a;
    }();
    return anim;
}

}  // namespace yafa::bench

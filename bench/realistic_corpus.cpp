// The realistic corpora: photographs from mate-backgrounds, panned, and
// cartoon frames drawn here, converted the way a YAFA file holds them.
#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "bench/bench.h"
#include "bench/corpus.h"
#include "bench/greedy_ham.h"
#include "encode/delta_encoder.h"
#include "testdata/photos.h"

namespace yafa::bench {
namespace {

// The delays, the frame count in each info and the drawn or loaded frames all take their number
// from here, so they stay in step.
constexpr int kFrames = 8;

// Frames as 0x00RRGGBB, row after row.
struct RgbFrames {
    int width = 0, height = 0;
    std::vector<std::vector<uint32_t>> frames;
};

// Mixes up to three numbers into 32 bits with wrapping unsigned arithmetic. It keeps no state, so
// every run draws the same pictures and the figures of two runs can be compared.
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c = 0) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ h >> 13;
}

// Smooth value noise in 0..1 with cells of `cell` pixels.
double ValueNoise(double x, double y, double cell, uint32_t seed) {
    const double fx = x / cell, fy = y / cell;
    // Floor, not a cast alone, keeps tx and ty in 0..1 for negative coordinates too. With x = 36
    // and cell = 24, fx is 1.5, so ix is 1 and tx is 0.5.
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    const double tx = fx - ix, ty = fy - iy;
    auto corner = [&](int cx, int cy) { return (Hash(uint32_t(cx), uint32_t(cy), seed) & 0xFFFF) / 65535.0; };
    // Smoothstep: the slope is 0 at both ends of a cell, so neighbouring cells meet without a
    // visible crease. 0.25 becomes 0.15625 and 0.5 stays 0.5.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = corner(ix, iy) + (corner(ix + 1, iy) - corner(ix, iy)) * sx;
    const double bottom = corner(ix, iy + 1) + (corner(ix + 1, iy + 1) - corner(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

uint32_t Pack(double r, double g, double b) {
    // Clamping keeps a channel inside its 8 bits: 255.6 rounds to 256 and is held at 255, where it
    // would otherwise spill into the channel above.
    auto c = [](double v) { return uint32_t(std::clamp(int(std::lround(v)), 0, 255)); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

// One cartoon frame: a sky with clouds, rolling hills in
// flat colours with shading and dark outlines, characters (outlined
// ellipses with a face) moving across, and a caption panel of glyphs.
// The characters: true with their colour where one covers the pixel.
bool Character(int x, int y, int t, int w, int h, uint32_t& colour) {
    // The first ellipse that covers the pixel returns, so a lower i stands in front. At width 320
    // the centres start at x = 48, 144 and 240 and move 3, 4 and 5 pixels a frame; the last factor
    // scales those steps with the width.
    for (int i = 0; i < 3; ++i) {
        const double cx = w * (0.15 + 0.3 * i) + t * (3 + i) * w / 320.0;
        const double cy = h * (0.55 + 0.08 * std::sin(t * 0.7 + i * 2));
        const double rx = w * (0.07 + 0.02 * i), ry = h * (0.11 + 0.02 * i);
        // Offsets in units of the radii turn the ellipse into a unit circle, so d < 1 is inside
        // and the face below needs no pixel sizes.
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        const double d = dx * dx + dy * dy;
        if (d < 1.0) {
            const bool eye = std::hypot(dx - 0.3, dy + 0.3) < 0.12 || std::hypot(dx + 0.25, dy + 0.3) < 0.12;
            const bool mouth = dy > 0.25 && dy < 0.35 && std::abs(dx) < 0.35;
            // y grows downwards, so the upper left is lightest. Inside the outline the factor runs
            // from about 0.52 to 0.98.
            const double shade = 0.75 + 0.25 * (-dx - dy) / 1.4;
            const double base[3][3] = {{230, 120, 40}, {70, 160, 220}, {200, 80, 170}};
            // The order decides what wins: the outline comes before the face. d is a squared
            // distance, so 0.82 lies at about 0.91 of the radius and the outline takes the outer
            // tenth.
            colour = d > 0.82 ? Pack(20, 16, 24)  // outline
                     : eye    ? Pack(250, 250, 250)
                     : mouth  ? Pack(120, 20, 30)
                              : Pack(base[i][0] * shade, base[i][1] * shade, base[i][2] * shade);
            return true;
        }
    }
    // colour is left untouched here; PhotoScene passes the photograph's own pixel and relies on it
    // surviving.
    return false;
}

// Works from front to back and returns at the first layer that covers the pixel: characters,
// caption, hills, then sky. A pixel depends on nothing but its arguments, so frames can be drawn
// in any order.
uint32_t CartoonPixel(int x, int y, int t, int w, int h) {
    const double u = double(x) / w, v = double(y) / h;
    uint32_t character = 0;
    if (Character(x, y, t, w, h, character)) return character;

    // Caption panel near the bottom: light glyphs on a dark band, scrolling.
    const int panelTop = h * 82 / 100, lineHeight = std::max(8, h / 24);
    if (y >= panelTop && y < panelTop + 2 * lineHeight) {
        const int line = (y - panelTop) / lineHeight, gy = (y - panelTop) % lineHeight;
        // Each glyph cell is 7 pixels wide and the text moves 2 pixels left a frame. At x = 0,
        // frame 0 has sx = 1000, which is glyph 142, column 6; frame 1 has 1002, glyph 143, column
        // 1.
        const int sx = x + t * 2 + 1000, glyph = sx / 7, gx = sx % 7;
        // Codes 40 to 47 are left blank below, so about one cell in six is a space.
        const uint32_t code = Hash(uint32_t(glyph), uint32_t(line)) % 48;
        // Columns 5 and 6 and the rows at the line's edges stay empty to separate the glyphs. The
        // shape is hashed from the code and the place in the cell, never from the position on
        // screen, so a code looks the same wherever it recurs, as letters do, and packers find the
        // repeats.
        const bool ink = code < 40 && gx < 5 && gy > 1 && gy < lineHeight - 1 &&
                         (Hash(code, uint32_t(gx * 32 + gy * 5 / lineHeight)) & 3) != 0;
        return ink ? Pack(240, 235, 200) : Pack(28, 30, 52);
    }

    // Hills: two layers of sine ridges, outlined at the top.
    for (int layer = 0; layer < 2; ++layer) {
        // Time enters only as a small phase, 0.02 a frame for the first layer and 0.04 for the
        // second, so the ridges creep and successive frames stay much alike.
        const double ridge = h * (0.5 + 0.12 * layer) +
                             h * 0.06 * std::sin(u * (5 + 3 * layer) + layer + t * 0.02 * (layer + 1)) +
                             h * 0.03 * std::sin(u * 17 + layer * 3);
        if (y > ridge) {
            if (y < ridge + 2) return Pack(30, 40, 20);
            const double depth = (y - ridge) / h;
            // The noise takes no t, so the texture stands still while the ridge moves over it; the
            // layer in the seed gives each hill its own pattern.
            const double field = ValueNoise(x, y, 24, 7 + uint32_t(layer)) * 30;
            return layer == 0 ? Pack(60 + field + depth * 60, 150 + field - depth * 40, 50)
                              : Pack(90 + field, 120 + depth * 80 + field, 40 + depth * 40);
        }
    }

    // Sky gradient with drifting clouds.
    const double cloud = ValueNoise(x + t * 1.5, y, 40, 3) * 0.7 + ValueNoise(x + t * 1.5, y, 13, 4) * 0.3;
    // Clear sky up to 0.55 and full cloud from 0.8; 0.7 gives 0.6, a blend of 60% cloud colour.
    const double white = std::clamp((cloud - 0.55) * 4, 0.0, 1.0);
    const double r = 70 + 90 * v, g = 130 + 70 * v, b = 235 - 20 * v;
    return Pack(r + (245 - r) * white, g + (245 - g) * white, b + (250 - b) * white);
}

RgbFrames Cartoon(int w, int h) {
    RgbFrames f{w, h, {}};
    for (int t = 0; t < kFrames; ++t) {
        std::vector<uint32_t> frame(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) frame[size_t(y) * size_t(w) + size_t(x)] = CartoonPixel(x, y, t, w, h);
        f.frames.push_back(std::move(frame));
    }
    return f;
}

// A slow pan across one photograph, about one pixel of the frame a step.
std::optional<RgbFrames> PhotoPan(const std::string& wanted, int w, int h, int frames = kFrames) {
    const std::vector<std::string> names = testdata::PhotoNames();
    if (names.empty()) return std::nullopt;
    // A missing photograph is replaced by the first one installed, so a corpus may show another
    // picture under the same name. Only an empty list or a failed load gives nullopt.
    const std::string name = std::find(names.begin(), names.end(), wanted) != names.end() ? wanted : names.front();
    RgbFrames f{w, h, {}};
    for (int t = 0; t < frames; ++t) {
        const auto image = testdata::LoadPhotoPan(name, w, h, t, 4);
        if (!image) return std::nullopt;
        std::vector<uint32_t> frame(size_t(w) * size_t(h));
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint32_t(image->rgb[3 * i]) << 16 | uint32_t(image->rgb[3 * i + 1]) << 8 | image->rgb[3 * i + 2];
        f.frames.push_back(std::move(frame));
    }
    return f;
}

// The photograph standing still, with the cartoon characters walking across it.
std::optional<RgbFrames> PhotoScene(const std::string& wanted, int w, int h) {
    // Loads a single frame and reuses its holder for the result, which takes over the width and
    // height.
    auto still = PhotoPan(wanted, w, h, 1);
    if (!still) return std::nullopt;
    // A copy, not a reference: clear() below destroys the frame it came from.
    const std::vector<uint32_t> photo = still->frames[0];
    still->frames.clear();
    for (int t = 0; t < kFrames; ++t) {
        // Each frame starts from the clean photograph, so characters leave no trail and two frames
        // differ only where one of them has a character.
        std::vector<uint32_t>& frame = still->frames.emplace_back(photo);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Character(x, y, t, w, h, frame[size_t(y) * size_t(w) + size_t(x)]);
    }
    return still;
}

// Every frame reduced to one shared palette of at most `colours` entries,
// chosen from all frames; photographs are dithered, cartoons are not.
struct Reduced {
    std::vector<uint32_t> palette;
    std::vector<Bytes> indices;
};

// Works in three passes whose order matters: every frame goes into one histogram, the palette is
// chosen from that, and only then is each frame mapped. Quantising frame by frame would give each
// its own palette, while the animation holds a single one.
Reduced Reduce(const RgbFrames& f, int colours, bool dither) {
    std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
    liq_set_max_colors(attr.get(), colours);
    std::unique_ptr<liq_histogram, void (*)(liq_histogram*)> histogram(liq_histogram_create(attr.get()),
                                                                        liq_histogram_destroy);
    // The quantiser's images point into these buffers instead of copying them. Declared before
    // images, they are destroyed after them; when the outer vector grows, the inner ones are moved
    // and their data stays where it is.
    std::vector<std::vector<uint8_t>> rgba;
    std::vector<std::unique_ptr<liq_image, void (*)(liq_image*)>> images;
    for (const auto& frame : f.frames) {
        std::vector<uint8_t>& bytes = rgba.emplace_back(frame.size() * 4);
        for (size_t i = 0; i < frame.size(); ++i) {
            bytes[4 * i] = uint8_t(frame[i] >> 16);
            bytes[4 * i + 1] = uint8_t(frame[i] >> 8);
            bytes[4 * i + 2] = uint8_t(frame[i]);
            bytes[4 * i + 3] = 255;
        }
        images.emplace_back(liq_image_create_rgba(attr.get(), bytes.data(), f.width, f.height, 0), liq_image_destroy);
        if (!images.back() || liq_histogram_add_image(histogram.get(), attr.get(), images.back().get()) != LIQ_OK)
            Fail("the colour quantiser refused a frame");
    }
    liq_result* raw = nullptr;
    if (liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK) Fail("the colour quantiser failed");
    std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw, liq_result_destroy);
    liq_set_dithering_level(result.get(), dither ? 1.0f : 0.0f);
    Reduced r;
    for (auto& image : images) {
        Bytes& out = r.indices.emplace_back(size_t(f.width) * size_t(f.height));
        if (liq_write_remapped_image(result.get(), image.get(), out.data(), out.size()) != LIQ_OK)
            Fail("the colour quantiser could not map a frame");
    }
    // Read after the mapping, which can still refine the colours that the result reports. The
    // count may be lower than the number asked for.
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i)
        r.palette.push_back(uint32_t(palette->entries[i].r) << 16 | uint32_t(palette->entries[i].g) << 8 |
                            palette->entries[i].b);
    return r;
}

std::vector<uint16_t> Delays() { return std::vector<uint16_t>(kFrames, 2); }

// Full frames then byte-unit deltas, each against the image two frames back.
void AddFrames(Animation& a, bool delta, int depth) {
    const int w = a.builder.info.width, h = a.builder.info.height;
    for (size_t n = 0; n < a.images.size(); ++n) {
        a.builder.frames.push_back(delta && n >= 2
                                       ? encode::EncodeDelta(a.images[n - 2], a.images[n], w, h, depth, 1).value()
                                       : a.images[n]);
    }
}

Animation Planar(const std::string& name, const RgbFrames& f, bool dither, bool delta) {
    const Reduced r = Reduce(f, 256, dither);
    Animation a;
    a.name = name;
    a.builder.info = {uint16_t(f.width), uint16_t(f.height), 8, 2, uint16_t(kFrames), 0, uint16_t(delta ? 4 : 0)};
    a.builder.palette = r.palette;
    a.builder.delays = Delays();
    for (const Bytes& indices : r.indices) a.images.push_back(writer::PlanarFromChunky(indices, f.width, f.height, 8));
    AddFrames(a, delta, 8);
    return a;
}

Animation Ham(const std::string& name, const RgbFrames& f, int depth, bool delta) {
    // Two planes hold the HAM control bits and the rest hold data: 6 bits and 64 palette colours
    // at depth 8, 4 bits and 16 colours at depth 6.
    const unsigned shift = depth == 8 ? 6 : 4;
    const Reduced r = Reduce(f, 1 << shift, false);
    Animation a;
    a.name = name;
    a.builder.info = {uint16_t(f.width), uint16_t(f.height), uint16_t(depth), 2, uint16_t(kFrames), 0,
                      uint16_t(delta ? 1 | 4 : 1)};
    a.builder.palette = r.palette;
    a.builder.delays = Delays();
    for (const auto& frame : f.frames) {
        Bytes values(frame.size());
        for (int y = 0; y < f.height; ++y) {
            const size_t row = size_t(y) * size_t(f.width);
            // A HAM pixel may build on its left neighbour, so a row is coded as a unit. Each call
            // sees one row alone, and no colour is carried over from the row above.
            GreedyHamRow(r.palette, shift, frame.data() + row, f.width, values.data() + row);
        }
        a.images.push_back(writer::PlanarFromChunky(values, f.width, f.height, depth));
    }
    AddFrames(a, delta, depth);
    return a;
}

Animation Chunky(const std::string& name, const RgbFrames& f, bool dither) {
    Reduced r = Reduce(f, 256, dither);
    Animation a;
    a.name = name;
    a.builder.info = {uint16_t(f.width), uint16_t(f.height), 8, 2, uint16_t(kFrames), 4, 0};
    a.builder.palette = r.palette;
    a.builder.delays = Delays();
    a.images = std::move(r.indices);
    // A copy made after the move above: stored frames and whole images are the same here, as
    // nothing is delta coded.
    a.builder.frames = a.images;
    return a;
}

Animation TrueColour(const std::string& name, const RgbFrames& f) {
    Animation a;
    a.name = name;
    a.builder.info = {uint16_t(f.width), uint16_t(f.height), 24, 2, uint16_t(kFrames), 4, 0};
    a.builder.delays = Delays();
    for (const auto& frame : f.frames) {
        Bytes bytes;
        bytes.reserve(frame.size() * 3);
        // Three bytes a pixel in the order red, green, blue: 0x00123456 becomes 12 34 56. There is
        // no palette to set.
        for (uint32_t c : frame) bytes.insert(bytes.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        a.images.push_back(std::move(bytes));
    }
    a.builder.frames = a.images;
    return a;
}

}  // namespace

// Built on the first call and kept until exit, so the reference stays valid. The names matter
// beyond display: the LoadFrame benchmarks use them as file names and look for ham6 in them to
// choose the cases that get every packing.
const std::vector<Animation>& RealisticAnimations() {
    static const std::vector<Animation> animations = [] {
        std::vector<Animation> all;
        // Photographs with moving characters, as planar deltas; panned, as full frames.
        if (auto f = PhotoScene("GreenMeadow", 320, 256)) {
            all.push_back(Ham("photo_ham6_320x256_delta", *f, 6, true));
            // Undithered although it is a photograph: error diffusion would carry a character's
            // changes into the still pixels around it and swell the deltas.
            all.push_back(Planar("photo_8plane_320x256_delta", *f, false, true));
        } else {
            // Said once, here; the two photograph blocks below are skipped silently, and the five
            // cartoon animations remain.
            std::fprintf(stderr, "yafa-bench: no photographs in %s (package mate-backgrounds); photo corpora left out\n",
                         testdata::PhotoDir().c_str());
        }
        if (auto f = PhotoPan("Garden", 640, 480)) {
            all.push_back(Ham("photo_ham8_640x480", *f, 8, false));
            all.push_back(Chunky("photo_chunky8_640x480", *f, true));
        }
        if (auto f = PhotoPan("LadyBird", 320, 240)) all.push_back(TrueColour("photo_rgb24_320x240", *f));

        const RgbFrames small = Cartoon(320, 256);
        all.push_back(Ham("cartoon_ham6_320x256_delta", small, 6, true));
        all.push_back(Planar("cartoon_8plane_320x256_delta", small, false, true));
        const RgbFrames large = Cartoon(640, 480);
        all.push_back(Ham("cartoon_ham8_640x480", large, 8, false));
        all.push_back(Chunky("cartoon_chunky8_640x480", large, false));
        all.push_back(TrueColour("cartoon_rgb24_320x240", Cartoon(320, 240)));
        return all;
    }();
    return animations;
}

}  // namespace yafa::bench

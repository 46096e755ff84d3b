/*
 * Builds test animations from a photograph: a dithered palette version with a ball and a banner, a
 * pan, and a shaded ball over a still picture. Each one loads its picture through the photo
 * helpers, draws whole chunky frames into a builder that carries the common header values, and
 * returns the built file. A photograph that cannot be loaded gives nothing instead of a partial
 * animation. The ball's place depends only on the frame number and the picture size.
 */
#include "testdata/animations.h"

#include <algorithm>
#include <cmath>

#include "testdata/photos.h"

namespace yafa::testdata {
namespace {

using writer::Bytes;
constexpr uint16_t kChunky = 4;  // one pixel after the other, no planes
constexpr uint16_t kTicks = 4;   // 80 ms a frame

// Sizes and the frame count are narrowed to 16 bits, so none may exceed 65535. The palette stays
// empty; PaletteAnimation adds its own.
writer::YafaBuilder Builder(int width, int height, int depth, int frames) {
    writer::YafaBuilder b;
    b.info = {uint16_t(width), uint16_t(height), uint16_t(depth), 2, uint16_t(frames), kChunky, 0};
    b.delays.assign(size_t(frames), kTicks);
    return b;
}

// Where the ball is in frame n: bouncing off the edges.
struct Ball {
    double x, y, r;
};
// bounce folds steady movement into a back-and-forth one. At 160 x 80, r is 10 and the horizontal
// span 140; frame 30 has moved 210, which folds to 280 - 210 = 70, so x is 80. The width must
// exceed a quarter of the height, or no span is left.
Ball BallAt(int n, int width, int height) {
    const double r = height / 8.0;
    const auto bounce = [](double t, double span) {
        const double m = std::fmod(t, 2 * span);
        return m < span ? m : 2 * span - m;
    };
    return Ball{r + bounce(n * 7.0, width - 2 * r), r + bounce(n * 5.0, height - 2 * r), r};
}

}  // namespace

std::optional<Bytes> PaletteAnimation(const std::string& photo, int width, int height, int frames) {
    const auto still = LoadPhoto(photo, width, height);
    if (!still) return std::nullopt;
    writer::YafaBuilder b = Builder(width, height, 8, frames);
    // The index holds red in its top three bits, green in the next three and blue in the last two,
    // each stretched to 0 to 255. The dithering below packs its levels in the same layout, and the
    // fixed colours rely on it: 0xE0 is full red, 0xA0 a darker red, 0xFF white.
    for (int i = 0; i < 256; ++i) {
        const uint32_t r = uint32_t(i >> 5) * 255 / 7, g = uint32_t(i >> 2 & 7) * 255 / 7, bl = uint32_t(i & 3) * 255 / 3;
        b.palette.push_back(r << 16 | g << 8 | bl);
    }
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Bytes background(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = still->Pixel(x, y);
            const int d = kBayer[y & 3][x & 3];
            // Adds d sixteenths of a level before truncating, so the share of pixels rounded up
            // follows the lost fraction. For v = 100 and 8 levels the exact level is 2.745: cells
            // with d up to 4 give 2, those from 5 give 3.
            const auto level = [d](uint32_t v, int levels) {
                return std::min(levels - 1, int((v * uint32_t(levels - 1) * 16 + uint32_t(d) * 255) / (255 * 16)));
            };
            background[size_t(y) * size_t(width) + size_t(x)] =
                uint8_t(level(p >> 16 & 0xFF, 8) << 5 | level(p >> 8 & 0xFF, 8) << 2 | level(p & 0xFF, 4));
        }
    }
    // Below a height of 10 this is 0; the banner loop then does not run, and its division by
    // banner is never reached.
    const int banner = height / 10;
    for (int n = 0; n < frames; ++n) {
        // Each frame starts from the clean background, and the banner is drawn after the ball so
        // that it covers it.
        Bytes px = background;
        const Ball ball = BallAt(n, width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double dx = x - ball.x, dy = y - ball.y;
                if (dx * dx + dy * dy < ball.r * ball.r) px[size_t(y) * size_t(width) + size_t(x)] = dx < -dy ? 0xE0 : 0xA0;
            }
        }
        // A banner of glyph-like blocks scrolling four pixels a frame.
        for (int y = height - banner; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int u = x + n * 4, glyph = u / 8, gy = (y - (height - banner)) * 8 / banner;
                // Each glyph number is hashed to a bit pattern, three cells wide and indexed by gy
                // and column. Column 7 and row 0 stay blank to separate the blocks. The unsigned
                // factor makes the product wrap instead of overflowing.
                const bool ink = ((glyph * 2654435761u >> (gy * 3 + u % 8 / 3)) & 1) != 0 && u % 8 != 7 && gy > 0;
                px[size_t(y) * size_t(width) + size_t(x)] = ink ? 0xFF : 0x00;
            }
        }
        b.frames.push_back(std::move(px));
    }
    return b.Build();
}

std::optional<Bytes> PanAnimation(const std::string& photo, int width, int height, int frames) {
    writer::YafaBuilder b = Builder(width, height, 24, frames);
    for (int n = 0; n < frames; ++n) {
        // The photograph is decoded again for each frame, and one failed frame drops the whole
        // animation.
        const auto image = LoadPhotoPan(photo, width, height, n, 2);
        if (!image) return std::nullopt;
        b.frames.push_back(image->rgb);
    }
    return b.Build();
}

std::optional<Bytes> BallAnimation(const std::string& photo, int width, int height, int frames) {
    const auto still = LoadPhoto(photo, width, height);
    if (!still) return std::nullopt;
    writer::YafaBuilder b = Builder(width, height, 24, frames);
    for (int n = 0; n < frames; ++n) {
        Bytes px = still->rgb;
        const Ball ball = BallAt(n, width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Dividing by the radius makes the disc the unit circle, so the shading does not
                // depend on the ball's size.
                const double dx = (x - ball.x) / ball.r, dy = (y - ball.y) / ball.r;
                if (dx * dx + dy * dy >= 1) continue;
                // Lit from the upper left.
                const double light = std::clamp(0.3 + 0.7 * (1 - std::hypot(dx + 0.4, dy + 0.4) / 1.5), 0.0, 1.0);
                uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 3];
                // At the ball's centre light is about 0.736, which gives (169, 88, 49); the
                // brightest point, up and left of it, gives (230, 120, 60).
                p[0] = uint8_t(230 * light);
                p[1] = uint8_t(120 * light);
                p[2] = uint8_t(40 * light + 20);
            }
        }
        b.frames.push_back(std::move(px));
    }
    return b.Build();
}

}  // namespace yafa::testdata

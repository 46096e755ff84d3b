/*
 * Draws a ball circling over a sky and a moving ground, and turns the drawing into a finished
 * animation file in memory. Pixels go from palette indices to bit planes, then from the third
 * frame on to deltas, and only then through the chosen packer. MakeSampleAnimation gathers the
 * header values, palette, delays and frames in a builder, and Repack packs each frame before the
 * file is built. Every picture is computed from its frame number alone, and nothing is kept
 * between calls.
 */
#include "samples/sample_animation.h"

#include <cmath>
#include <cstring>

#include "encode/delta_encoder.h"
#include "pack/fast_pack.h"
#include "pack/nuke_pack.h"
#include "pack/pack_smallest.h"
#include "pack/rake_pack.h"
#include "pack/xpkf_pack.h"

namespace yafa::samples {

// Colours are 0xRRGGBB, and the 32 entries are what 5 planes can address. Entry 0 is (16, 64,
// 200), entry 16 is (255, 96, 32). SampleFramePixels relies on this split: sky uses 0 to 13,
// ground 16 to 23, the ball 25 to 29.
std::vector<uint32_t> SamplePalette() {
    std::vector<uint32_t> palette;
    for (int i = 0; i < 32; ++i) {
        // A sky ramp, a ground ramp and a few bright colours for the ball.
        const uint32_t r = i < 16 ? uint32_t(16 + i * 8) : uint32_t(255 - (i - 16) * 12);
        const uint32_t g = i < 16 ? uint32_t(64 + i * 10) : uint32_t(96 + (i - 16) * 9);
        const uint32_t b = i < 16 ? uint32_t(200 - i * 4) : uint32_t(32 + (i - 16) * 3);
        palette.push_back(r << 16 | g << 8 | b);
    }
    return palette;
}

std::vector<uint16_t> SampleDelays() {
    std::vector<uint16_t> delays(kSampleFrames, 4);
    delays[0] = 50;  // hold the first frame for a second
    delays[12] = 0;  // shown as long as the frame before it
    delays[kSampleFrames - 1] = 201;
    return delays;
}

// The animation loops without a jump: t covers one full turn in 24 frames, and the ground pattern
// repeats every 8. The ball's centre stays within x 24 to 136 and y 20 to 80, so with its radius
// of 14 it is never cut off by an edge.
Bytes SampleFramePixels(int n) {
    Bytes pixels(size_t(kSampleWidth) * kSampleHeight);
    const double t = n * 2 * 3.14159265358979 / kSampleFrames;
    const int ballX = int(80 + 56 * std::cos(t));
    const int ballY = int(50 + 30 * std::sin(2 * t));
    for (int y = 0; y < kSampleHeight; ++y) {
        for (int x = 0; x < kSampleWidth; ++x) {
            uint8_t v = y < 80 ? uint8_t(y / 6) : uint8_t(16 + ((x / 10 + y / 8 + n) % 8));
            const int dx = x - ballX, dy = y - ballY;
            if (dx * dx + dy * dy < 14 * 14) v = uint8_t(24 + (dx + dy + 28) / 8);
            pixels[size_t(y) * kSampleWidth + size_t(x)] = v;
        }
    }
    return pixels;
}

Info SampleInfo() {
    Info info;
    info.width = kSampleWidth;
    info.height = kSampleHeight;
    info.depth = kSampleDepth;
    info.speed = 4;
    info.frameCount = kSampleFrames;
    info.frameMode = 0;
    info.flags = 4;  // vertical deltas with byte units, two full frames
    return info;
}

// Each delta is made against the full planes two frames back, so frame 2 builds on frame 0 and
// frame 3 on frame 1. That is why planes keeps every frame undelta'd beside the output, and why
// the first two frames are stored whole. value() throws if the encoder gives no result.
std::vector<Bytes> SampleStoredFrames() {
    std::vector<Bytes> frames;
    std::vector<Bytes> planes;
    for (int n = 0; n < kSampleFrames; ++n) {
        planes.push_back(writer::PlanarFromChunky(SampleFramePixels(n), kSampleWidth, kSampleHeight, kSampleDepth));
        frames.push_back(n < 2 ? planes.back()
                               : encode::EncodeDelta(planes[size_t(n - 2)], planes.back(), kSampleWidth, kSampleHeight,
                                             kSampleDepth, 1)
                                   .value());
    }
    return frames;
}

// An unknown name returns false and leaves packing as it was. Names come from PackingName, so a
// new kind must be added both there and to this list.
bool ParsePacking(const std::string& name, Packing& packing) {
    for (Packing p : {Packing::Stored, Packing::S404, Packing::Fast, Packing::Nuke, Packing::Rake, Packing::Mixed}) {
        if (name == PackingName(p)) {
            packing = p;
            return true;
        }
    }
    return false;
}

const char* PackingName(Packing packing) {
    switch (packing) {
        case Packing::Stored: return "stored";
        case Packing::S404: return "s404";
        case Packing::Fast: return "fast";
        case Packing::Nuke: return "nuke";
        case Packing::Rake: return "rake";
        case Packing::Mixed: return "mixed";
    }
    return "stored";
}

namespace {

// Mixed would fall to Stored here, but PackFrame settles on a concrete kind before it asks.
FramePacker PackerFor(Packing kind) {
    switch (kind) {
        case Packing::S404: return FramePacker::S404;
        case Packing::Fast: return FramePacker::Fast;
        case Packing::Nuke: return FramePacker::Nuke;
        case Packing::Rake: return FramePacker::Rake;
        default: return FramePacker::Stored;
    }
}

// The id and the chunk function must name the same method, so both are chosen by the same tests,
// with FAST for whatever is neither Nuke nor Rake. The id is four bytes without a terminator.
XpkfPackOptions ContainerFor(Packing kind) {
    XpkfPackOptions options;
    const char* id = kind == Packing::Nuke ? "NUKE" : kind == Packing::Rake ? "RAKE" : "FAST";
    std::memcpy(options.packerId, id, 4);
    options.packer = kind == Packing::Nuke ? &PackNukeChunk : kind == Packing::Rake ? &PackRakeChunk : &PackFastChunk;
    return options;
}

}  // namespace

// Mixed takes its choices from the index alone. Index 11 gives Fast with chunks of 2400 bytes,
// long headers and an extension of 5; index 6 gives Fast with chunks of 1000, short headers and no
// extension. The recursion is one level deep, since kind is never Mixed.
Bytes PackFrame(const Bytes& frame, Packing packing, int index) {
    if (packing == Packing::Mixed) {
        const Packing kinds[] = {Packing::Stored, Packing::Fast, Packing::S404, Packing::Nuke, Packing::Rake};
        const Packing kind = kinds[index % 5];
        if (kind == Packing::Stored || kind == Packing::S404) return PackFrame(frame, kind, index);
        // Small chunks in every header layout, so that chunks refer to earlier ones.
        XpkfPackOptions options = ContainerFor(kind);
        options.chunkSize = 1000 + size_t(index % 3) * 700;
        options.longHeaders = index % 2 == 1;
        options.extensionLength = index % 4 == 3 ? 5 : 0;
        return PackXpkf(frame, options);
    }
    // The qualifier selects the enclosing namespace's PackFrame instead of this one.
    return yafa::PackFrame(frame, PackerFor(packing));
}

// The builder is taken by value, so the caller's frames stay unpacked and can be repacked another
// way. Frames must come in unpacked, as they are packed exactly as they stand.
Bytes Repack(YafaBuilder builder, Packing packing) {
    for (size_t i = 0; i < builder.frames.size(); ++i) builder.frames[i] = PackFrame(builder.frames[i], packing, int(i));
    return builder.Build();
}

Bytes MakeSampleAnimation(Packing packing) {
    YafaBuilder b;
    b.info = SampleInfo();
    b.palette = SamplePalette();
    b.delays = SampleDelays();
    b.frames = SampleStoredFrames();
    return Repack(b, packing);
}

}  // namespace yafa::samples

// Image input: whole pictures with their delays from animated GIF and WebP
// files and PNG files, read from their bytes. Each input can first be
// measured from its header (and, for a GIF, its list of images, without
// decoding any), so that a caller's limits refuse a job before any canvas
// exists.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "encode/rgb_image.h"

namespace yafa::imageio {

inline constexpr int64_t kNoDelay = -1;

struct InputFrame {
    encode::RgbImage image;
    int64_t delayMs = kNoDelay;  // none for PNG frames
    std::string origin;          // for messages: the file, and the frame within it
};

// How the readers turn what YAFA cannot hold into what viewers show.
struct ReadSettings {
    uint8_t background[3] = {0, 0, 0};  // under transparent pixels
    bool exactGifDelays = false;        // keep GIF delays of 0 and 1 cs rather than play them at 100 ms
};

// What a reader found beside its frames.
struct ReadNotes {
    bool flattened = false;            // transparent pixels were composed over the background
    std::vector<std::string> damage;   // what a cut-short or damaged input lost, one item each
};

// An input's size from its header: what reading it will make.
struct InputShape {
    uint64_t width = 0, height = 0;  // of every frame it gives
    uint64_t frames = 0;
    uint64_t decodedPixels = 0;  // pixels the decoder goes through, at least width x height a frame
};

// Why a reader refused its input, in one line.
struct InputRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// GIF, WebP and PNG readers work on the file's bytes; each refuses with
// InputRefused and keeps the whole frames of a cut-short file, naming what was
// lost in notes.damage.
InputShape ProbeGif(const std::string& name, std::span<const uint8_t> bytes);
InputShape ProbeWebp(const std::string& name, std::span<const uint8_t> bytes);
InputShape ProbePng(const std::string& name, std::span<const uint8_t> bytes);

// Every frame of a GIF composed as a viewer shows it: each image drawn over
// the canvas that the disposal of the one before left, transparent pixels
// leaving what lies beneath. The canvas starts as the background, and
// disposal to the background clears to it (YAFA has no transparency). A
// still picture (one image, no delay) gets none, as a PNG.
void ReadGif(const std::string& name, std::span<const uint8_t> bytes, const ReadSettings& settings,
             std::vector<InputFrame>& out, ReadNotes& notes);
// Every frame of an animated (or still) WebP as its animation decoder
// composes it, over the background; a still picture gets no delay.
void ReadWebp(const std::string& name, std::span<const uint8_t> bytes, const ReadSettings& settings,
              std::vector<InputFrame>& out, ReadNotes& notes);
// One PNG, 16-bit samples scaled to 8 bits, over the background where it is
// transparent.
void ReadPng(const std::string& name, std::span<const uint8_t> bytes, const ReadSettings& settings,
             std::vector<InputFrame>& out, ReadNotes& notes);
// A straight-alpha RGBA pixel over the background, in sRGB as browsers
// compose it: 3 bytes to rgb.
void ComposeOver(const uint8_t* rgba, const uint8_t* background, uint8_t* rgb);

// Why a width x height picture is larger than the plug-in accepts (INFO
// holds 16-bit sizes; a frame's 32-bit pixels must fit the plug-in's largest
// block), or empty when it is not.
std::string SizeProblem(const std::string& what, uint64_t width, uint64_t height);

}  // namespace yafa::imageio

// The frames yafa create reads: whole pictures with their delays, from
// animated GIF and WebP, PNG files and YAFA files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encode/colour_encoder.h"
#include "encode/rgb_image.h"

namespace yafa::tool {

inline constexpr int64_t kNoDelay = -1;

struct InputFrame {
    encode::RgbImage image;
    int64_t delayMs = kNoDelay;  // none for PNG frames
    std::string origin;          // for messages: the file, and the frame within it
};

struct InputFrames {
    std::vector<InputFrame> frames;
    // The colours of a YAFA input (Auto for other inputs, or YAFA inputs of
    // different kinds).
    encode::ColourKind sourceKind = encode::ColourKind::Auto;
};

// Every frame of a GIF composed as a viewer shows it: each image drawn over
// the canvas that the disposal of the one before left, transparent pixels
// leaving what lies beneath. The canvas starts black, and disposal to the
// background clears to black (YAFA has no transparency). A still picture
// (one image, no delay) gets none, as a PNG.
bool ReadGif(const std::string& path, std::vector<InputFrame>& out, std::string& error);
// Every frame of an animated (or still) WebP as its animation decoder
// composes it, over black; a still picture gets no delay.
bool ReadWebp(const std::string& path, std::vector<InputFrame>& out, std::string& error);
// One PNG, over black where it is transparent.
bool ReadPng(const std::string& path, std::vector<InputFrame>& out, std::string& error);
// Every frame of a YAFA file as the plug-in decodes it, with its delay.
bool ReadYafa(const std::string& pluginPath, const std::string& path, std::vector<InputFrame>& out,
              encode::ColourKind& kind, std::string& error);

// The PNG files of a directory in natural order: frame2 before frame10.
std::vector<std::string> PngFilesIn(const std::string& dir);
// Natural order of two names: runs of digits compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b);

// Why a width x height picture is larger than the plug-in accepts (INFO
// holds 16-bit sizes; a frame's 32-bit pixels must fit the plug-in's largest
// block), or empty when it is not.
std::string SizeProblem(const std::string& what, uint64_t width, uint64_t height);

// Reads every input by its content (a directory: its PNG files).
bool ReadInputs(const std::vector<std::string>& inputs, const std::string& pluginPath, InputFrames& out,
                std::string& error);

}  // namespace yafa::tool

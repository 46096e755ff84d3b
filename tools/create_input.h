// The frames yafa create reads: whole pictures with their delays, from
// animated GIF and WebP, PNG files and YAFA files. Each input is first
// measured from its header (and, for a GIF, its list of images, without
// decoding any), so that the limits refuse a job before any canvas exists.
#pragma once

#include <string>
#include <vector>

#include "encode/colour_encoder.h"
#include "imageio/image_readers.h"
#include "tools/create.h"

namespace yafa::tool {

// The image library's names, as the tool's readers use them.
using imageio::InputFrame;
using imageio::InputRefused;
using imageio::InputShape;
using imageio::kNoDelay;
using imageio::ProbeGif;
using imageio::ProbePng;
using imageio::ProbeWebp;
using imageio::ReadGif;
using imageio::ReadNotes;
using imageio::ReadPng;
using imageio::ReadSettings;
using imageio::ReadWebp;
using imageio::SizeProblem;

// Every frame of a YAFA file as the plug-in decodes it, with its delay.
bool ReadYafa(const std::string& pluginPath, const std::string& path, std::vector<InputFrame>& out,
              encode::ColourKind& kind, std::string& error);

// The PNG files of a directory in natural order: frame2 before frame10.
std::vector<std::string> PngFilesIn(const std::string& dir);
// Natural order of two names: runs of digits compare as numbers.
bool NaturalLess(const std::string& a, const std::string& b);

struct InputFrames {
    std::vector<InputFrame> frames;
    // The colours of a YAFA input (Auto for other inputs, or YAFA inputs of
    // different kinds).
    encode::ColourKind sourceKind = encode::ColourKind::Auto;
    ReadNotes notes;
};

// Reads every input by its content, in natural order of their names (a
// directory: its PNG files; "-": standard input), after measuring them all
// against the limits. Refuses with Fail() (status 1).
InputFrames ReadInputs(const CreateOptions& options, const ReadSettings& settings);

}  // namespace yafa::tool

// A YAFA file made again from a YAFA file with every frame unchanged: the
// same bitplanes or chunky values, HAM codes, palettes and frame palettes;
// only the packing, and the delta layout when it is left to choose, differ.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "encode/colour_encoder.h"
#include "encode/rgb_image.h"
#include "tools/stored_frames.h"
#include "writer/animation_layout.h"

namespace yafa::tool {

// The frame layout the source has: bitplanes or chunky pixels.
writer::FrameLayout LayoutOf(const StoredFrames& source);

// The source's frames as the writer takes them, in layout (Planar or
// Chunky), with shown the pixels the plug-in shows for each. Nothing, with
// why set, when the writer cannot lay them out exactly so: colours no rule
// shows (HAM of other depths than 6 and 8, depths 9 to 14), or values that
// the bitplanes of its depth cannot hold.
std::optional<encode::EncodedAnimation> UnchangedAnimation(const StoredFrames& source,
                                                           std::span<const encode::RgbImage> shown,
                                                           writer::FrameLayout layout, std::string& why);

struct Unchanged {
    StoredFrames stored;                 // the source's frames, for SameFrames after writing
    encode::EncodedAnimation animation;  // the same frames as the writer takes them
    writer::FrameLayout layout;          // Planar or Chunky
};

// The YAFA file at path with its frames unchanged, in the layout asked for
// (Auto: the file's own), shown being its frames as the plug-in shows them;
// nothing, with why set, when the file cannot be read so or laid out again
// exactly.
std::optional<Unchanged> KeepFrames(const std::string& path, std::span<const encode::RgbImage> shown,
                                    writer::FrameLayout asked, std::string& why);

// Whether the file at path holds the source's frames: the same values and
// palettes, frame for frame. False with error naming the first difference.
bool SameFrames(const std::string& path, const StoredFrames& source, std::string& error);

}  // namespace yafa::tool

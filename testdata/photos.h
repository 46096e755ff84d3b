// Photographs for the encoders' tests and the benchmarks: the nature
// wallpapers of Debian's mate-backgrounds package, scaled down.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "encode/rgb_image.h"

namespace yafa::testdata {

// Where the photographs live; YAFA_PHOTO_DIR overrides it.
std::string PhotoDir();
// The names (without .jpg) of the photographs found there, sorted.
std::vector<std::string> PhotoNames();
// One photograph, box-filtered down to width x height (its middle, cropped
// to that aspect ratio); nothing when it is missing or unreadable.
std::optional<encode::RgbImage> LoadPhoto(const std::string& name, int width, int height);
// A frame of a slow pan across the photograph: frame n starts n * step
// source pixels to the right of frame 0. For delta and motion content.
std::optional<encode::RgbImage> LoadPhotoPan(const std::string& name, int width, int height, int n, int step);

}  // namespace yafa::testdata

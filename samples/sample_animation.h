// The project's own sample animation, drawn procedurally.
#pragma once

#include <vector>

#include "samples/yafa_builder.h"

namespace yafa::samples {

inline constexpr int kSampleWidth = 160;
inline constexpr int kSampleHeight = 120;
inline constexpr int kSampleDepth = 5;
inline constexpr int kSampleFrames = 24;

// Frame n's palette indices, kSampleWidth x kSampleHeight.
Bytes SampleFramePixels(int n);
std::vector<uint32_t> SamplePalette();
std::vector<uint16_t> SampleDelays();

// The sample as a planar delta animation with stored frames.
Bytes MakeSampleAnimation();
// The sample's BODY frames as stored (first two full, then deltas).
std::vector<Bytes> SampleStoredFrames();
Info SampleInfo();

}  // namespace yafa::samples

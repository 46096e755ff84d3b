// The project's own sample animation, drawn procedurally.
#pragma once

#include <string>
#include <vector>

#include "writer/yafa_writer.h"

namespace yafa::samples {

using writer::Bytes;
using writer::Info;
using writer::YafaBuilder;

inline constexpr int kSampleWidth = 160;
inline constexpr int kSampleHeight = 120;
inline constexpr int kSampleDepth = 5;
inline constexpr int kSampleFrames = 24;

// Frame n's palette indices, kSampleWidth x kSampleHeight.
Bytes SampleFramePixels(int n);
std::vector<uint32_t> SamplePalette();
std::vector<uint16_t> SampleDelays();

// How the frames of an animation are kept in the BODY.
enum class Packing { Stored, S404, Fast, Nuke, Rake, Mixed };
// Packing by its name: stored, s404, fast, nuke, rake or mixed.
bool ParsePacking(const std::string& name, Packing& packing);
const char* PackingName(Packing packing);

// frame as it lies in the BODY with that packing; Mixed cycles through all
// kinds and container layouts by index.
Bytes PackFrame(const Bytes& frame, Packing packing, int index);
// The same animation with every frame packed so.
Bytes Repack(YafaBuilder builder, Packing packing);

// The sample as a planar delta animation.
Bytes MakeSampleAnimation(Packing packing = Packing::Stored);
// The sample's BODY frames as stored (first two full, then deltas).
std::vector<Bytes> SampleStoredFrames();
Info SampleInfo();

}  // namespace yafa::samples

// DecodeFrame: one frame from the BODY through every decoding stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct YafaAnim;

namespace yafa {

// Where frame lies, counted from the first byte of BODY data. False when the
// frame has no location: an index outside the animation, or a file without
// a frame table whose frames have no fixed size (deltas, modes 1 to 3).
bool LocateFrame(const YafaAnim& anim, int32_t frame, uint64_t& start, uint64_t& size);

// Bytes that the conversion and the output read from a full frame: its
// layout, of the planes that are read. Shorter frame data reads as zero there.
size_t FullFrameBytes(const YafaAnim& anim);

// Decodes frame into pixels with bytesPerPixel 4 or 1; with no pixels
// (bytesPerPixel 0) the frame only brings palette and plane buffers forward.
bool DecodeFrame(YafaAnim& anim, int32_t frame, std::span<uint8_t> pixels, int32_t bytesPerPixel);

// Every stage of DecodeFrame but the output. With convert, values is the
// frame's ChunkyBuffer as the output would read it (at least width x height
// values; bitplanes converted, chunky values in place), valid until the next
// frame is decoded; without, it is left empty. Repacking takes a frame's HAM
// codes and colour values from here.
bool DecodeFrameValues(YafaAnim& anim, int32_t frame, bool convert, std::span<const uint8_t>& values);

}  // namespace yafa

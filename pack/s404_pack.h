// Packs frames into S404 frames, for tests, benchmarks and tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/yafa_format.h"

namespace yafa {

// A reader takes an S404 frame's stream block as the frame's whole size
// counted from offset 16, so it reads this many bytes past the frame's end:
// the next frame's first bytes, or for the BODY's last frame bytes that the
// BODY carries after it.
inline constexpr size_t kS404ReadPastFrame = YAFA_S404_HEADER_SIZE;

// Returns a whole S404 frame as it lies in a BODY: the "S404" tag, a number
// the decoder ignores (0), the unpacked length, the stream's end offset, then
// the stream with its trailer inside the frame. offsetBits is the width of far
// offsets, 6 to 16, or 0 to choose the narrowest that reaches across the frame.
// Throws std::invalid_argument for other widths and std::length_error for
// frames of 2^31 bytes or more.
std::vector<uint8_t> PackS404(std::span<const uint8_t> frame, unsigned offsetBits = 0);

}  // namespace yafa

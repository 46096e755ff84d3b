#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/simd.h"

struct YafaAnim;

namespace yafa {

// Fills out (width x height pixels of bytesPerPixel 4 or 1) from the
// frame's ChunkyBuffer. Where no rule applies the pixels are cleared, so no
// byte of the buffer is left unset. With bytesPerPixel 0 nothing happens.
void WritePixels(const YafaAnim& anim, std::span<const uint8_t> chunky, std::span<uint8_t> out, int32_t bytesPerPixel);
// Bytes per pixel that WritePixels reads from the ChunkyBuffer for this
// animation and output (0 for no output): 0 also where the pixels do not
// depend on it, for depths no rule reads, and for bitplanes of depth 0,
// whose values are all 0.
size_t ValueBytesRead(const YafaAnim& anim, int32_t bytesPerPixel);
// The same with the given kind of vector instructions (at most BestSimd()).
void WritePixels(const YafaAnim& anim, std::span<const uint8_t> chunky, std::span<uint8_t> out, int32_t bytesPerPixel,
                 Simd simd);

}  // namespace yafa

#pragma once

#include <cstdint>
#include <span>

#include "decode/simd.h"

struct YafaAnim;

namespace yafa {

// Fills out (width x height pixels of bytesPerPixel 4 or 1) from the
// frame's ChunkyBuffer. Where no rule applies the pixels are cleared, so no
// byte of the buffer is left unset. With bytesPerPixel 0 nothing happens.
void WritePixels(const YafaAnim& anim, std::span<const uint8_t> chunky, std::span<uint8_t> out, int32_t bytesPerPixel);
// The same with the given kind of vector instructions (at most BestSimd()).
void WritePixels(const YafaAnim& anim, std::span<const uint8_t> chunky, std::span<uint8_t> out, int32_t bytesPerPixel,
                 Simd simd);

}  // namespace yafa

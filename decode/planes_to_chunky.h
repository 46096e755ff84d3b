#pragma once

#include <cstdint>
#include <span>

#include "decode/simd.h"

namespace yafa {

// Writes every pixel of out, one byte per pixel in rows of width pixels, as
// the bits of planes 0 to 7 of depth ORed together (0 for depth 0). out must
// hold width x height bytes, or the call writes nothing; source must hold
// min(depth, 8) x height x rowBytes bytes, or every pixel becomes 0.
void PlanesToChunky(std::span<const uint8_t> source, int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                    std::span<uint8_t> out);
// The same with the given kind of vector instructions (at most BestSimd()),
// so that every path can be checked against the others.
void PlanesToChunky(std::span<const uint8_t> source, int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                    std::span<uint8_t> out, Simd simd);

}  // namespace yafa

#pragma once

#include <cstdint>
#include <span>

#include "decode/simd.h"

namespace yafa {

// ORs the bits of every plane (planes 0 to 7 of depth) into out, one byte per
// pixel, rows of width pixels. out holds width x height bytes and is zero on
// entry; source must hold min(depth, 8) x height x rowBytes bytes, or the
// call writes nothing.
void PlanesToChunky(std::span<const uint8_t> source, int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                    std::span<uint8_t> out);
// The same with the given kind of vector instructions (at most BestSimd()),
// so that every path can be checked against the others.
void PlanesToChunky(std::span<const uint8_t> source, int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                    std::span<uint8_t> out, Simd simd);

}  // namespace yafa

// Plain per-pixel forms of the decoding rules, to check the fast ones against.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace yafa::test {

// Pixel (x, y) is the sum over planes p < min(depth, 8) of bit 7 - x % 8 of
// byte p x height x rowBytes + y x rowBytes + x / 8, times 2^p.
std::vector<uint8_t> ReferencePlanesToChunky(std::span<const uint8_t> source, int width, int height, int depth,
                                             int rowBytes);
// The same into out (width x height bytes), every pixel written.
void ReferencePlanesToChunky(std::span<const uint8_t> source, int width, int height, int depth, int rowBytes,
                             std::span<uint8_t> out);

// HAM6 (controlShift 4) or HAM8 (controlShift 6), one row of held colour at a time.
std::vector<uint32_t> ReferenceHam(std::span<const uint8_t> values, int width, int height, const uint32_t* palette,
                                   int controlShift);

// 15-bit (bytesPerPixel 2, big-endian 0RRRRRGGGGGBBBBB) or 24-bit (3, red,
// green, blue) colour, one pixel at a time.
std::vector<uint32_t> ReferenceTrueColour(std::span<const uint8_t> values, size_t count, int bytesPerPixel);

// Patches planes (min(depth, 8) planes of height rows of rowBytes) from a
// delta frame, byte by byte: bytes past the frame's end read as zero, and rows
// past a plane's last row are not written.
void ReferenceApplyDelta(std::span<const uint8_t> frame, std::span<uint8_t> planes, int height, int depth,
                         int rowBytes, int unit, int columns);

}  // namespace yafa::test

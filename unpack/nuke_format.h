// NUKE stream constants shared by the decoder and its packer.
#pragma once

#include <cstdint>

namespace yafa {

// What the nibble that starts a match selects: its offset's width and base,
// and its length (for the last six, the length before the count code adds).
struct NukeMatchClass {
    uint8_t offsetBits;
    uint16_t offsetBase;
    uint8_t length;
};

inline constexpr NukeMatchClass NUKE_MATCH_CLASSES[16] = {
    {4, 0, 2},      {6, 16, 2},      {8, 80, 2},      {9, 336, 2},     //
    {4, 0, 3},      {7, 16, 3},      {9, 144, 3},     {11, 656, 3},    //
    {13, 2704, 3},  {14, 10896, 3},  {5, 0, 3},       {7, 32, 3},      //
    {9, 160, 3},    {11, 672, 3},    {13, 2720, 3},   {14, 10912, 3},
};

// Nibbles from here on take a count code after their first three bytes.
inline constexpr unsigned NUKE_LONG_MATCH_NIBBLE = 10;
inline constexpr uint32_t NUKE_MAX_OFFSET = 27295;

}  // namespace yafa

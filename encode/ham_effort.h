// What --effort 1..9 means to the HAM encoder.
#pragma once

#include <algorithm>
#include <array>

namespace yafa::encode {

struct HamEffort {
    int beam;        // held colours kept per pixel in the final encoding
    int fitBeam;     // the same while the palette is being fitted
    int levels;      // modify levels tried per component
    int refits;      // at most this many rounds of refitting the palette and encoding again
};

inline HamEffort HamEffortFor(int effort) {
    static constexpr std::array<HamEffort, 9> kTable = {{
        {2, 1, 1, 1},
        {3, 1, 1, 3},
        {4, 2, 2, 4},
        {6, 2, 2, 6},
        {8, 2, 2, 6},
        {12, 3, 2, 12},
        {16, 4, 3, 14},
        {24, 6, 3, 16},
        {32, 8, 3, 20},
    }};
    return kTable[size_t(std::clamp(effort, 1, 9) - 1)];
}

}  // namespace yafa::encode

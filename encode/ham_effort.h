// What --effort 1..9 means to the HAM encoder.
#pragma once

#include <algorithm>
#include <array>

namespace yafa::encode {

struct HamEffort {
    int beam;         // held colours kept per pixel in the final encoding
    int fitBeam;      // the same while the palette is being fitted
    int levels;       // modify levels tried per component
    int refits;       // at most this many rounds of refitting the palette and encoding again
    int swaps;        // at most this many entries moved to badly served colours
    int swapEntries;  // the least used entries tried for each move
    int swapColours;  // the badly served colours tried for each
    int searchRounds; // rounds of local search, each followed by refitting
    int searchMoves;  // the moves tried in each (HAM6, whose moves cost half, tries twice as many)
    bool exactHam6;   // HAM6 rows coded by the exact search instead of the beam
    bool exactHam8;   // the same for HAM8, whose search costs over ten times as much (1.4 s a 320 x 256 frame)
    bool ahead;       // the beam also tries the level nearest to the next pixel's component
};

inline HamEffort HamEffortFor(int effort) {
    static constexpr std::array<HamEffort, 9> kTable = {{
        {2, 1, 1, 1, 0, 0, 0, 0, 0, false, false, false},
        {3, 1, 1, 3, 0, 0, 0, 1, 50, false, false, false},
        {4, 2, 2, 4, 0, 0, 0, 1, 100, false, false, false},
        {6, 2, 2, 4, 0, 0, 0, 1, 200, false, false, false},
        {6, 1, 2, 3, 0, 0, 0, 1, 300, true, false, true},
        {8, 1, 2, 6, 0, 0, 0, 2, 400, true, false, true},
        {12, 2, 3, 8, 1, 4, 6, 2, 600, true, false, true},
        {16, 3, 3, 12, 2, 4, 6, 3, 800, true, true, false},
        {24, 4, 3, 16, 3, 4, 8, 4, 1000, true, true, false},
    }};
    return kTable[size_t(std::clamp(effort, 1, 9) - 1)];
}

}  // namespace yafa::encode

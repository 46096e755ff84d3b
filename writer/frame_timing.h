// Frame delays in milliseconds as TTBL entries (fiftieths of a second), or
// as the header's speed alone when one entry serves every frame.
#pragma once

#include <cstdint>
#include <vector>

namespace yafa::writer {

// What the plug-in reports for an entry: entry / 50.0 * 1000.0, truncated.
// Some entries above 200 come out 1 ms below entry x 20.
int32_t ReadBackMs(uint32_t entry);

struct FrameTiming {
    std::vector<uint16_t> entries;  // one per frame, none of them 0
    bool uniform = false;           // every entry the same: speed alone, no TTBL
    std::vector<int32_t> shownMs;   // what the plug-in reports for each frame
    int stretched = 0;              // frames too short for one entry, shown for one
    int64_t worstDriftMs = 0;       // the largest |shown total - source total| after any frame
};

// Each entry is chosen so that the running total of what the plug-in reports
// stays nearest the source's running total: the rounding carries over, and
// the drift never exceeds 10 ms while no frame is shorter than 20 ms. Entry
// 0 would read back as the frame before's delay, so the shortest is 1; the
// longest is 65,535.
FrameTiming ChooseTiming(const std::vector<int64_t>& delaysMs);

}  // namespace yafa::writer

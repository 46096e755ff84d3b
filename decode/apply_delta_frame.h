#pragma once

#include <cstdint>
#include <span>

struct YafaAnim;

namespace yafa {

// Where a delta frame's lists went, for a strict reader of the format.
struct DeltaReport {
    int32_t plane = -1;          // the first plane that did any of these
    bool listsPastData = false;  // an op or data list ran past the frame's bytes
    bool rowsPastPlane = false;  // a column's ops moved below the plane's last row
    bool listInTable = false;    // an op list starts inside the offset table
};

// Patches planes[activePlane] from the op and data lists of a delta frame;
// report, when not null, is told where the lists went.
void ApplyDeltaFrame(YafaAnim& anim, std::span<const uint8_t> frame, DeltaReport* report = nullptr);

}  // namespace yafa

#include "decode/update_plane_buffers.h"

#include <algorithm>
#include <cstring>

#include "container/yafa_anim.h"

namespace yafa {

void UpdatePlaneBuffers(YafaAnim& anim, int32_t frameIndex, std::span<const uint8_t> frame, bool deltaFrame) {
    const size_t n = anim.planeBufferSize;
    const bool noFull = (anim.flags & YAFA_FLAG_NO_FULL) != 0;
    const bool oneFull = (anim.flags & YAFA_FLAG_ONE_FULL) != 0;
    // Only the bytes the frame holds are copied; the rest of the plane
    // buffer is cleared, as if the frame went on with zeros.
    const size_t copy = std::min(n, frame.size());
    auto load = [&](uint8_t* plane) {
        if (copy > 0) std::memcpy(plane, frame.data(), copy);
        if (n > copy) std::memset(plane + copy, 0, n - copy);
    };

    if (noFull) {
        // Both flags: frame 0 was patched onto planes[0] and is shared with
        // planes[1], so frame 1 is patched onto frame 0.
        if (oneFull && frameIndex == 0 && n > 0) std::memcpy(anim.planes[1], anim.planes[0], n);
    } else if (oneFull) {
        if (frameIndex == 0) {
            load(anim.planes[0]);
            load(anim.planes[1]);
        }
    } else if (frameIndex == 0 || frameIndex == 1) {
        load(anim.planes[frameIndex]);
    }
    if (deltaFrame) anim.activePlane = anim.activePlane == 0 ? 1 : 0;
}

}  // namespace yafa

#include "decode/select_chunky_buffer.h"

#include "container/yafa_anim.h"
#include "decode/planes_to_chunky.h"

namespace yafa {

bool SelectChunkyBuffer(const YafaAnim& anim, std::span<const uint8_t> frame, bool deltaFrame, ChunkyBuffer& chunky) {
    const std::span<const uint8_t> source =
        deltaFrame ? std::span<const uint8_t>(anim.planes[anim.activePlane], anim.planeBufferSize) : frame;
    if (IsChunkyMode(anim)) {
        chunky.pixels = source;
        return true;
    }
    if (!chunky.owned.AllocateZeroed(size_t(anim.width) * size_t(anim.height))) return false;
    if (anim.depth >= 1) {
        PlanesToChunky(source, anim.width, anim.height, anim.depth, anim.rowBytes, chunky.owned.span());
    }
    chunky.pixels = chunky.owned.span();
    return true;
}

}  // namespace yafa

/*
 * Yields a view of the frame's pixel values that borrows from frame, a plane buffer or
 * anim.chunky, so it holds only until that storage changes.
 */
#include "decode/select_chunky_buffer.h"


#include "container/yafa_anim.h"
#include "decode/planes_to_chunky.h"

namespace yafa {

bool SelectChunkyBuffer(YafaAnim& anim, std::span<const uint8_t> frame, bool deltaFrame,
                        std::span<const uint8_t>& chunky) {
    // A delta frame's picture is read from the active plane buffer, so this must run before
    // UpdatePlaneBuffers switches activePlane.
    const std::span<const uint8_t> source =
        deltaFrame ? std::span<const uint8_t>(anim.planes[anim.activePlane], anim.planeBufferSize) : frame;
    if (IsChunkyMode(anim)) {
        chunky = source;
        return true;
    }
    // The conversion writes every pixel: with no planes, all of them 0.
    const size_t count = size_t(anim.width) * size_t(anim.height);
    // On failure chunky keeps the caller's value.
    if (!anim.chunky.ResizeForOverwrite(count)) return false;
    PlanesToChunky(source, anim.width, anim.height, anim.depth, anim.rowBytes, anim.chunky.span());
    chunky = anim.chunky.span();
    return true;
}

}  // namespace yafa

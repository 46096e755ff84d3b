// GetFrameDelay: a frame's display time in milliseconds.
#include "container/yafa_anim.h"
#include "yafa/zvp.h"

extern "C" int32_t GetFrameDelay(YafaAnim* anim, int32_t frame) {
    // A frame that does not exist is shown for no time.
    if (anim == nullptr || frame < 0 || frame >= anim->frameCount) return 0;
    int32_t delay = anim->speed;
    // Zero entries took the delay before them when the table was read.
    if (anim->delays != nullptr) delay = anim->delays[frame];
    // Computed in this order, in double precision, as hosts have always seen it.
    return static_cast<int32_t>(delay / 50.0 * 1000.0);
}

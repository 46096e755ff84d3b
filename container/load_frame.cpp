// LoadFrame: any frame in any order, keeping the delta decoder state.
#include <cstring>

#include "container/yafa_anim.h"
#include "decode/decode_frame.h"
#include "plugin/allocator.h"
#include "yafa/zvp.h"

namespace yafa {

void ResetDecoderState(YafaAnim& anim) {
    anim.nextFrame = 0;
    anim.activePlane = 0;
    // Only delta animations have plane buffers; for the rest both pointers are null and must not
    // reach memset.
    if ((anim.flags & YAFA_FLAG_DELTA) == 0) return;
    std::memset(anim.planes[0], 0, anim.planeBufferSize);
    std::memset(anim.planes[1], 0, anim.planeBufferSize);
}

}  // namespace yafa

extern "C" void* LoadFrame(YafaAnim* anim, int32_t frame, LoadFrameControl* control) {
    using namespace yafa;
    if (anim == nullptr || control == nullptr || frame < 0 || frame >= anim->frameCount) return nullptr;
    const bool wantIndices = (control->requestFlags & REQUEST_PALETTE_INDICES) != 0;
    // HAM and true colour have no palette indices to give.
    if (wantIndices && (anim->depth > 8 || (anim->flags & YAFA_FLAG_HAM) != 0)) return nullptr;

    const int32_t bytesPerPixel = wantIndices ? 1 : 4;
    const size_t size = size_t(anim->width) * size_t(anim->height) * size_t(bytesPerPixel);
    auto* pixels = static_cast<uint8_t*>(Allocate(size));
    if (pixels == nullptr) return nullptr;

    // A delta frame patches planes left by earlier frames, so the gap is decoded first, without
    // output. With nextFrame 5, a request for 7 decodes 5 and 6; a request for 3 resets and
    // decodes 0, 1 and 2.
    if ((anim->flags & YAFA_FLAG_DELTA) != 0 && anim->nextFrame != frame) {
        if (anim->nextFrame > frame) ResetDecoderState(*anim);
        for (; anim->nextFrame < frame; ++anim->nextFrame) {
            // On failure nextFrame still names the failed frame, so a later call resumes there.
            if (!DecodeFrame(*anim, anim->nextFrame, {}, 0)) {
                Release(pixels);
                return nullptr;
            }
        }
    } else {
        anim->nextFrame = frame;
    }
    if (!DecodeFrame(*anim, frame, {pixels, size}, bytesPerPixel)) {
        Release(pixels);
        return nullptr;
    }
    // Wrapping after the last frame lets looped playback ask for frame 0 with clean planes and no
    // catching up.
    if (++anim->nextFrame == anim->frameCount) ResetDecoderState(*anim);

    if (HostVersion() >= 9) {
        control->depth = anim->depth;
        if (wantIndices) control->palette = anim->palette;
    }
    // The caller now owns the buffer; the handle keeps no pointer to it.
    return pixels;
}

// The animation handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/yafa_format.h"
#include "plugin/host_services.h"

namespace yafa {
class FormatObserver;
}

struct YafaAnim {
    YafaAnim() = default;
    // The working blocks draw on the handle's own budget.
    YafaAnim(const YafaAnim&) = delete;
    YafaAnim& operator=(const YafaAnim&) = delete;

    yafa::HostFile file;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t nextFrame;
    int32_t frameCount;
    int32_t colorCount;
    int32_t speed;
    int32_t frameMode;
    int32_t flags;
    uint32_t* frameEnds;
    int32_t bodyStart;
    uint32_t palette[256];
    uint8_t* planes[2];
    int32_t deltaUnit;
    int32_t deltaColumns;
    int32_t activePlane;
    int32_t fullFrames;
    int32_t rowBytes;
    int32_t storedFrameSize;
    int32_t paletteBlockSize;
    uint16_t* delays;
    // Bytes of one plane buffer: height x rowBytes for each plane that is
    // read (all of depth up to 8; the deltas and the conversion use no more).
    size_t planeBufferSize;
    // A strict reader's observer (yafa check); null for every host.
    yafa::FormatObserver* observer;

    // What the handle may still reserve for the blocks below, out of its
    // whole budget less the plane buffers, the pixel buffer of a LoadFrame
    // and the conversion buffer (see kHandleBudget).
    yafa::MemoryBudget budget;
    // Working blocks, kept from frame to frame and grown only when a frame
    // needs more: the frame's bytes (FrameData), the packed input of an
    // S404 frame or an XPKF chunk, and the converted pixel values.
    yafa::Block frame{&budget};
    yafa::Block input{&budget};
    yafa::Block chunky{&budget};
};

namespace yafa {

inline bool IsChunkyMode(const YafaAnim& anim) { return IsChunkyMode(anim.frameMode); }
inline bool IsDeltaFrame(const YafaAnim& anim, int32_t frame) {
    return (anim.flags & YAFA_FLAG_DELTA) != 0 && frame >= anim.fullFrames;
}

// Releases everything the handle owns, closes its file and frees it.
void DestroyAnim(YafaAnim* anim);
// Clears both plane buffers and rewinds the decoder state to frame 0.
void ResetDecoderState(YafaAnim& anim);

}  // namespace yafa

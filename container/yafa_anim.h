// The animation handle and the constants of the YAFA header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/host_services.h"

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

inline constexpr int32_t YAFA_FLAG_HAM = 1;
inline constexpr int32_t YAFA_FLAG_FRAME_PALETTE = 2;
inline constexpr int32_t YAFA_FLAG_DELTA = 4;
inline constexpr int32_t YAFA_FLAG_DELTA_WORD = 8;
inline constexpr int32_t YAFA_FLAG_DELTA_LONG = 16;
inline constexpr int32_t YAFA_FLAG_ONE_FULL = 32;
inline constexpr int32_t YAFA_FLAG_NO_FULL = 64;

inline constexpr int32_t YAFA_MODE_PLANAR = 0;
inline constexpr int32_t YAFA_MODE_PLANAR_ALT1 = 1;
inline constexpr int32_t YAFA_MODE_PLANAR_ALT2 = 2;
inline constexpr int32_t YAFA_MODE_CHUNKY_ALT = 3;
inline constexpr int32_t YAFA_MODE_CHUNKY = 4;

// Everything one handle holds at once: both plane buffers, the pixel buffer
// of the frame being delivered (4 bytes a pixel), the conversion buffer,
// the frame's bytes and the unpackers' input. OpenAnim refuses a header
// whose fixed part leaves no room for a full frame; a frame that would need
// more fails.
inline constexpr uint64_t kHandleBudget = uint64_t{1} << 30;

inline bool IsChunkyMode(const YafaAnim& anim) { return anim.frameMode > YAFA_MODE_PLANAR_ALT2; }
inline bool IsDeltaFrame(const YafaAnim& anim, int32_t frame) {
    return (anim.flags & YAFA_FLAG_DELTA) != 0 && frame >= anim.fullFrames;
}
// Bytes per pixel of a chunky source.
inline int32_t ChunkyBytesPerPixel(int32_t depth) { return depth == 15 ? 2 : depth == 24 ? 3 : 1; }
// Planes that the deltas patch and the conversion reads: no more than 8.
inline int32_t PlanesRead(int32_t depth) { return depth < 8 ? depth : 8; }

// Releases everything the handle owns, closes its file and frees it.
void DestroyAnim(YafaAnim* anim);
// Clears both plane buffers and rewinds the decoder state to frame 0.
void ResetDecoderState(YafaAnim& anim);

}  // namespace yafa

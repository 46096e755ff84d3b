#include "decode/decode_frame.h"

#include <algorithm>
#include <cstring>

#include "container/yafa_anim.h"
#include "decode/apply_delta_frame.h"
#include "decode/read_frame_palette.h"
#include "decode/select_chunky_buffer.h"
#include "decode/update_plane_buffers.h"
#include "decode/write_pixels.h"
#include "container/format_observer.h"
#include "plugin/allocator.h"
#include "unpack/s404.h"
#include "unpack/xpkf.h"

namespace yafa {
namespace {

// Fetches the frame's bytes into anim.frame: stored, or unpacked from S404
// or XPKF (with anim.input for the packed bytes).
bool FetchFrame(YafaAnim& anim, int32_t frame, size_t& length) {
    uint64_t start = 0;
    uint64_t size = 0;
    if (!LocateFrame(anim, frame, start, size)) return false;
    HostFile& file = anim.file;
    if (!file.SeekTo(uint64_t(uint32_t(anim.bodyStart)) + start)) return false;

    uint8_t head[4] = {};
    const size_t got = file.Read(head);
    if (anim.observer != nullptr) {
        const uint64_t offset = uint64_t(uint32_t(anim.bodyStart)) + start;
        anim.observer->OnFrame(frame, offset, size, {head, std::min<size_t>(got, 4)});
    }
    if (got == 4 && TagIs(head, YAFA_TAG_XPKF)) {
        uint32_t unpacked = 0;
        if (!UnpackXpkf(file, anim.frame, anim.input, unpacked, anim.observer)) return false;
        length = unpacked;
        return true;
    }
    if (got == 4 && TagIs(head, YAFA_TAG_S404)) {
        // Only the frame table gives an S404 frame its size.
        if (anim.frameEnds == nullptr || size > UINT32_MAX) return false;
        uint32_t unpacked = 0;
        if (!UnpackS404(file, static_cast<uint32_t>(size), anim.frame, anim.input, unpacked, anim.observer)) {
            return false;
        }
        length = unpacked;
        return true;
    }
    // A stored frame: the bytes already read, then the rest in one piece.
    const size_t headBytes = static_cast<size_t>(std::min<uint64_t>({size, got, 4}));
    if (!ReadBlock(file, static_cast<size_t>(size - headBytes), anim.frame, headBytes)) return false;
    if (headBytes > 0) std::memcpy(anim.frame.data(), head, headBytes);
    length = anim.frame.size();
    return true;
}

// Makes sure bytes [length, need) of data exist and are zero.
bool PadWithZeros(Block& data, size_t length, size_t need) {
    if (length >= need) return true;
    if (data.size() < need && !data.Resize(need)) return false;
    std::memset(data.data() + length, 0, need - length);
    return true;
}

bool DecodeValues(YafaAnim& anim, int32_t frame, bool convert, std::span<const uint8_t>& values) {
    size_t length = 0;
    // Nothing in the handle changes before the frame's bytes are known good.
    if (!FetchFrame(anim, frame, length) || anim.file.failed()) return false;
    const std::span<const uint8_t> frameData(anim.frame.data(), length);

    const bool deltaFrame = IsDeltaFrame(anim, frame);
    if (deltaFrame) {
        DeltaReport report;
        ApplyDeltaFrame(anim, frameData, anim.observer != nullptr ? &report : nullptr);
        if (anim.observer != nullptr) anim.observer->OnDelta(report);
    }
    if ((anim.flags & YAFA_FLAG_FRAME_PALETTE) != 0) ReadFramePalette(anim, frameData);

    if (convert) {
        // The conversion and the output read a full frame's whole layout.
        size_t readable = length;
        if (!deltaFrame) {
            const size_t need = FullFrameBytes(anim);
            if (!PadWithZeros(anim.frame, length, need)) return false;
            readable = std::max(length, need);
        }
        if (!SelectChunkyBuffer(anim, {anim.frame.data(), readable}, deltaFrame, values)) return false;
    }
    if (anim.observer != nullptr) anim.observer->OnFrameData({anim.frame.data(), length}, values);
    // Padding may have moved the frame's bytes.
    if ((anim.flags & YAFA_FLAG_DELTA) != 0) UpdatePlaneBuffers(anim, frame, {anim.frame.data(), length}, deltaFrame);
    return true;
}

}  // namespace

size_t FullFrameBytes(const YafaAnim& anim) {
    if (IsChunkyMode(anim)) return size_t(ImageBytes(anim.width, anim.height, anim.depth, YAFA_MODE_CHUNKY));
    return size_t(ImageBytes(anim.width, anim.height, PlanesRead(anim.depth), YAFA_MODE_PLANAR));
}

bool LocateFrame(const YafaAnim& anim, int32_t frame, uint64_t& start, uint64_t& size) {
    if (frame < 0 || frame >= anim.frameCount) return false;
    // Only frames of a fixed layout can be found without the table.
    if (anim.frameEnds == nullptr && !HasFixedFrames(anim.flags, anim.frameMode)) return false;
    const FrameSpan span = FrameLocation(anim.frameEnds, uint32_t(anim.storedFrameSize), frame);
    start = span.start;
    size = span.size;
    return true;
}

bool DecodeFrame(YafaAnim& anim, int32_t frame, std::span<uint8_t> pixels, int32_t bytesPerPixel) {
    // The conversion's only product is the output: a frame decoded without
    // one, or whose output does not depend on its pixel values, skips it.
    std::span<const uint8_t> values;
    if (!DecodeFrameValues(anim, frame, ValueBytesRead(anim, bytesPerPixel) > 0, values)) return false;
    WritePixels(anim, values, pixels, bytesPerPixel);
    return true;
}

bool DecodeFrameValues(YafaAnim& anim, int32_t frame, bool convert, std::span<const uint8_t>& values) {
    // A host's failure belongs to the frame it came in.
    anim.file.ClearFailure();
    if (DecodeValues(anim, frame, convert, values)) return true;
    // A frame that failed may have grown the working blocks to no use
    // (a damaged length, the budget's end): the next one starts afresh.
    anim.frame.reset();
    anim.input.reset();
    anim.chunky.reset();
    return false;
}

}  // namespace yafa

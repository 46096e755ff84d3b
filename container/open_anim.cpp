// OpenAnim and CloseAnim: the IFF container and the header chunks up to BODY.
#include <cstring>
#include <new>

#include "container/format_observer.h"
#include "container/open_anim.h"
#include "container/yafa_anim.h"
#include "decode/decode_frame.h"
#include "decode/write_pixels.h"
#include "format/xpkf_format.h"
#include "plugin/allocator.h"
#include "yafa/zvp.h"

namespace yafa {
namespace {

// A table of count big-endian values, replacing any table read before.
template <typename T>
bool ReadTable(HostFile& file, int32_t count, T*& table) {
    if (count <= 0) return false;
    auto* fresh = static_cast<T*>(AllocateZeroed(sizeof(T) * static_cast<size_t>(count)));
    if (fresh == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) fresh[i] = static_cast<T>(sizeof(T) == 4 ? file.ReadBE32() : file.ReadBE16());
    Release(table);
    table = fresh;
    return true;
}

// A delay of 0 means the delay of the nearest frame before it that has one.
// Filled in once here, a lookup costs one step however long the run of
// zeros: walking back on every call made a table of 65,535 zeros cost
// about two billion steps to play through once.
void CarryDelaysForward(uint16_t* delays, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        if (delays[i] == 0) delays[i] = delays[i - 1];
    }
}

void ReadInfo(HostFile& file, YafaAnim& anim) {
    anim.width = file.ReadBE16();
    anim.height = file.ReadBE16();
    anim.depth = file.ReadBE16();
    anim.speed = file.ReadBE16();
    anim.frameCount = file.ReadBE16();
    anim.frameMode = file.ReadBE16();
    anim.flags = file.ReadBE16();
}

// Reads the palette entries. Entries past the 256 of the table are not read.
void ReadDrgb(HostFile& file, YafaAnim& anim) {
    const unsigned count = file.ReadBE16();
    file.ReadBE16();
    const unsigned stored = count < 256 ? count : 256;
    for (unsigned k = 0; k < stored; ++k) {
        const uint32_t red = file.ReadBE32() >> 24;
        const uint32_t green = file.ReadBE32() >> 24;
        const uint32_t blue = file.ReadBE32() >> 24;
        anim.palette[k] = red << 16 | green << 8 | blue;
    }
}

// What OpenAnim says when it refuses, as it goes.
bool Refuse(OpenResult& result, OpenCause cause, int64_t offset = 0, uint64_t value = 0) {
    result.cause = cause;
    result.offset = offset;
    result.value = value;
    return false;
}

// Palette indices exist only up to depth 8 and without HAM; colorCount and
// paletteBlockSize, the size of a frame's palette block.
bool DeriveColors(YafaAnim& anim, int32_t requestFlags, OpenResult& result) {
    const bool wantIndices = (requestFlags & REQUEST_PALETTE_INDICES) != 0;
    if (wantIndices && anim.depth > 8) return Refuse(result, OpenCause::kIndicesOfTrueColour, 0, uint32_t(anim.depth));
    if (wantIndices && (anim.flags & YAFA_FLAG_HAM) != 0) return Refuse(result, OpenCause::kIndicesOfHam);
    anim.colorCount = ColorCount(anim.depth, anim.flags);
    anim.paletteBlockSize = PaletteBlockSize(anim.colorCount);
    return true;
}

// The budget: the fixed part (the pixel buffer and both plane buffers), and
// room for one full frame where the output reads it: padded to its layout in
// an XPKF output block with its margin, its packed input (no larger than the
// frame), and its conversion in the planar modes.
bool ReserveBudget(YafaAnim& anim, OpenResult& result) {
    const uint64_t pixels = uint64_t(anim.width) * uint64_t(anim.height);
    const uint64_t planeBytes =
        IsDelta(anim.flags) ? uint64_t(anim.height) * uint64_t(anim.rowBytes) * uint64_t(PlanesRead(anim.depth)) : 0;
    const uint64_t fixed = pixels * 4 + 2 * planeBytes;
    const bool valuesRead = ValueBytesRead(anim, 4) > 0 || ValueBytesRead(anim, 1) > 0;
    uint64_t fullFrame = (anim.flags & YAFA_FLAG_FRAME_PALETTE) ? uint64_t(anim.paletteBlockSize) : 0;
    if (valuesRead) {
        fullFrame += 2 * FullFrameBytes(anim) + XPKF_OUTPUT_MARGIN + (IsChunkyMode(anim) ? 0 : pixels);
    }
    anim.planeBufferSize = static_cast<size_t>(planeBytes);
    if (fixed + fullFrame > kHandleBudget) {
        result.limit = kHandleBudget;
        return Refuse(result, OpenCause::kOverBudget, 0, fixed + fullFrame);
    }
    anim.budget.left = static_cast<size_t>(kHandleBudget - fixed);
    return true;
}

// The two plane buffers of a delta file and how its frames patch them.
bool SetUpDeltas(YafaAnim& anim, OpenResult& result) {
    for (auto& plane : anim.planes) {
        plane = static_cast<uint8_t*>(AllocateZeroed(anim.planeBufferSize));
        if (plane == nullptr) return Refuse(result, OpenCause::kPlaneAllocation, 0, anim.planeBufferSize);
    }
    anim.deltaUnit = DeltaUnit(anim.flags);
    anim.deltaColumns = DeltaColumns(anim.flags, anim.width);
    anim.fullFrames = FullFrames(anim.flags);
    return true;
}

// Where frames lie in a file without deltas and without a frame table.
bool SizeStoredFrames(YafaAnim& anim, OpenResult& result) {
    const uint64_t size = StoredFrameSize(anim.width, anim.height, anim.depth, anim.frameMode, anim.flags);
    // Frames are located at multiples of this size from a 32-bit position.
    if (size > INT32_MAX) return Refuse(result, OpenCause::kFrameTooLarge, 0, size);
    anim.storedFrameSize = static_cast<int32_t>(size);
    return true;
}

// Sizes and buffers derived once BODY is reached, whose data start at body.
bool FinishAtBody(YafaAnim& anim, int32_t requestFlags, int64_t body, OpenResult& result) {
    anim.rowBytes = RowBytes(anim.width);
    anim.bodyStart = static_cast<int32_t>(body);
    if (!DeriveColors(anim, requestFlags, result)) return false;
    anim.depth = DecodedDepth(anim.depth, anim.flags, anim.frameMode);
    if (!ReserveBudget(anim, result)) return false;
    return IsDelta(anim.flags) ? SetUpDeltas(anim, result) : SizeStoredFrames(anim, result);
}

// IFF chunk tags are four characters from space to tilde. Anything else is
// damage, or bytes a host claims to have read without delivering them.
bool IsChunkTag(const uint8_t tag[4]) {
    for (int i = 0; i < 4; ++i) {
        if (tag[i] < 0x20 || tag[i] > 0x7E) return false;
    }
    return true;
}

bool ReadFormHeader(HostFile& file, OpenResult& result) {
    uint8_t form[4] = {};
    if (file.Read(form) != 4 || !TagIs(form, YAFA_TAG_FORM)) return Refuse(result, OpenCause::kNotIff);
    if (!file.Skip(4) || file.Read(result.tag) != 4) return Refuse(result, OpenCause::kNotIff);
    if (!TagIs(result.tag, YAFA_TAG_YAFA)) return Refuse(result, OpenCause::kOtherFormType, 8);
    return true;
}

// One header chunk other than BODY, whose data start at data; taken is what
// it occupies up to the next chunk, and skip whether the file must move there.
bool ReadHeaderChunk(YafaAnim& anim, const uint8_t tag[4], uint32_t size, int64_t data, OpenResult& result,
                     uint64_t& taken, bool& skip) {
    HostFile& file = anim.file;
    skip = false;
    if (TagIs(tag, YAFA_TAG_INFO)) {
        const int32_t tableEntries = anim.frameCount;
        ReadInfo(file, anim);
        if (anim.frameMode > YAFA_MODE_CHUNKY) {
            return Refuse(result, OpenCause::kFrameMode, data + 10, uint32_t(anim.frameMode));
        }
        // Tables already read hold one entry per frame of the count they were read with.
        const bool tables = anim.frameEnds != nullptr || anim.delays != nullptr;
        if (tables && anim.frameCount != tableEntries) return Refuse(result, OpenCause::kTableCountChanged, data + 8);
        taken = YAFA_INFO_SIZE;
        return true;
    }
    const bool prof = TagIs(tag, YAFA_TAG_PROF);
    if (prof || TagIs(tag, YAFA_TAG_TTBL)) {
        std::memcpy(result.tag, tag, 4);
        if (anim.frameCount <= 0) return Refuse(result, OpenCause::kTableBeforeInfo, data - 8);
        const bool read =
            prof ? ReadTable(file, anim.frameCount, anim.frameEnds) : ReadTable(file, anim.frameCount, anim.delays);
        const uint64_t entryBytes = prof ? 4 : 2;
        taken = entryBytes * uint64_t(anim.frameCount);
        if (!read) return Refuse(result, OpenCause::kTableAllocation, data - 8, taken);
        if (!prof) CarryDelaysForward(anim.delays, anim.frameCount);
        return true;
    }
    skip = true;
    if (TagIs(tag, YAFA_TAG_DRGB)) {
        // The declared size decides where the next chunk starts, whatever
        // the count says (no pad byte here).
        ReadDrgb(file, anim);
        taken = size;
    } else {
        taken = uint64_t{size} + (size & 1);
    }
    return true;
}

// The chunk loop: true once the BODY header has been read and the handle finished.
bool ReadHeader(YafaAnim& anim, int32_t requestFlags, OpenResult& result) {
    HostFile& file = anim.file;
    if (!ReadFormHeader(file, result)) return false;

    // Where each chunk starts is worked out here, from what was read, and the
    // host must agree before the chunk is read: every pass moves forward by
    // at least the 8-byte chunk header and no position passes 2^31, so the
    // loop ends whatever the sizes or the host say.
    int64_t position = YAFA_FORM_HEADER_SIZE;
    for (;;) {
        if (file.Tell() != position) return Refuse(result, OpenCause::kSeekFailed, position);
        uint8_t tag[4] = {};
        if (file.Read(tag) != 4) return Refuse(result, OpenCause::kNoBody, position);
        if (!IsChunkTag(tag)) return Refuse(result, OpenCause::kDamagedChunkTag, position);
        const uint32_t size = file.ReadBE32();
        if (anim.observer != nullptr) anim.observer->OnChunk(position, tag, size);
        const int64_t data = position + int64_t(YAFA_CHUNK_HEADER_SIZE);
        if (TagIs(tag, YAFA_TAG_BODY)) {
            if (file.Tell() != data) return Refuse(result, OpenCause::kSeekFailed, data);
            return FinishAtBody(anim, requestFlags, data, result);
        }
        uint64_t taken = 0;
        bool skip = false;
        if (!ReadHeaderChunk(anim, tag, size, data, result, taken, skip)) return false;
        const uint64_t next = uint64_t(data) + taken;
        if (skip && !file.SeekTo(next)) return Refuse(result, OpenCause::kSeekFailed, position);
        position = static_cast<int64_t>(next);
    }
}

}  // namespace

void DestroyAnim(YafaAnim* anim) {
    if (anim == nullptr) return;
    anim->file.Close();
    Release(anim->frameEnds);
    Release(anim->delays);
    Release(anim->planes[0]);
    Release(anim->planes[1]);
    anim->~YafaAnim();
    Release(anim);
}

YafaAnim* OpenAnimWithCause(const char* fileName, OpenAnimControl* control, OpenResult& result,
                            FormatObserver* observer) {
    result = OpenResult{};
    void* memory = AllocateZeroed(sizeof(YafaAnim));
    if (memory == nullptr) {
        Refuse(result, OpenCause::kNoMemory);
        return nullptr;
    }
    auto* anim = new (memory) YafaAnim{};
    anim->observer = observer;

    const int32_t version = HostVersion();
    const uintptr_t value1 = version >= 6 ? control->openTagValue1 : 0;
    const uintptr_t value6 = version >= 10 ? control->openTagValue6 : 0;
    anim->file = OpenAnimFile(fileName, 0, value1, value6);
    bool opened = false;
    if (!anim->file) {
        Refuse(result, OpenCause::kCannotOpen);
    } else if (ReadHeader(*anim, control->requestFlags, result)) {
        // Bytes read after a failed read cannot be trusted, whatever they said.
        opened = !anim->file.failed() || Refuse(result, OpenCause::kReadFailed);
    } else if (anim->file.failed()) {
        Refuse(result, OpenCause::kReadFailed, result.offset);
    }
    if (!opened) {
        DestroyAnim(anim);
        return nullptr;
    }

    control->width = anim->width;
    control->height = anim->height;
    control->frameCount = anim->frameCount;
    control->zero4 = 0;
    control->zero5 = 0;
    if (version >= 9) control->depth = anim->depth;
    return anim;
}

}  // namespace yafa

extern "C" {

YafaAnim* OpenAnim(const char* fileName, OpenAnimControl* control) {
    if (control == nullptr || fileName == nullptr) return nullptr;
    yafa::OpenResult result;
    return yafa::OpenAnimWithCause(fileName, control, result);
}

void CloseAnim(YafaAnim* anim) { yafa::DestroyAnim(anim); }

}  // extern "C"

// OpenAnim and CloseAnim: the IFF container and the header chunks up to BODY.
#include <cstring>
#include <new>

#include "container/yafa_anim.h"
#include "decode/decode_frame.h"
#include "decode/write_pixels.h"
#include "unpack/xpkf.h"
#include "plugin/allocator.h"
#include "yafa/zvp.h"

namespace yafa {
namespace {

bool TagIs(const uint8_t tag[4], const char* name) { return std::memcmp(tag, name, 4) == 0; }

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

// Sizes and buffers derived once BODY is reached, whose data start at body.
bool FinishAtBody(YafaAnim& anim, int32_t requestFlags, int64_t body) {
    anim.rowBytes = ((anim.width + 15) / 16) * 2;
    anim.bodyStart = static_cast<int32_t>(body);

    const bool wantIndices = (requestFlags & REQUEST_PALETTE_INDICES) != 0;
    if (anim.depth > 8) {
        if (wantIndices) return false;
    } else {
        if ((anim.flags & YAFA_FLAG_HAM) != 0) {
            if (wantIndices) return false;
            anim.colorCount = anim.depth == 8 ? 64 : 16;
        } else {
            anim.colorCount = 1 << anim.depth;
        }
        anim.paletteBlockSize = anim.colorCount * 12 + 8;
    }
    if ((anim.flags & YAFA_FLAG_DELTA) != 0 && IsChunkyMode(anim)) anim.depth = 8;

    // The budget: the fixed part, and room for one full frame where the
    // output reads it: padded to its layout in an XPKF output block with
    // its margin, its packed input (no larger than the frame), and its
    // conversion in the planar modes.
    const uint64_t pixels = uint64_t(anim.width) * uint64_t(anim.height);
    const bool delta = (anim.flags & YAFA_FLAG_DELTA) != 0;
    const uint64_t planeBytes =
        delta ? uint64_t(anim.height) * uint64_t(anim.rowBytes) * uint64_t(PlanesRead(anim.depth)) : 0;
    const uint64_t fixed = pixels * 4 + 2 * planeBytes;
    const bool valuesRead = ValueBytesRead(anim, 4) > 0 || ValueBytesRead(anim, 1) > 0;
    uint64_t fullFrame = (anim.flags & YAFA_FLAG_FRAME_PALETTE) ? uint64_t(anim.paletteBlockSize) : 0;
    if (valuesRead) {
        fullFrame += 2 * FullFrameBytes(anim) + XPKF_OUTPUT_MARGIN + (IsChunkyMode(anim) ? 0 : pixels);
    }
    if (fixed + fullFrame > kHandleBudget) return false;
    anim.budget.left = static_cast<size_t>(kHandleBudget - fixed);

    if (delta) {
        anim.planeBufferSize = static_cast<size_t>(planeBytes);
        for (auto& plane : anim.planes) {
            plane = static_cast<uint8_t*>(AllocateZeroed(anim.planeBufferSize));
            if (plane == nullptr) return false;
        }
        if ((anim.flags & YAFA_FLAG_DELTA_WORD) != 0) {
            anim.deltaUnit = 2;
            anim.deltaColumns = anim.width / 16;
        } else if ((anim.flags & YAFA_FLAG_DELTA_LONG) != 0) {
            anim.deltaUnit = 4;
            anim.deltaColumns = anim.width / 32;
        } else {
            anim.deltaUnit = 1;
            anim.deltaColumns = anim.rowBytes;
        }
        anim.fullFrames = (anim.flags & YAFA_FLAG_NO_FULL) ? 0 : (anim.flags & YAFA_FLAG_ONE_FULL) ? 1 : 2;
    } else {
        uint64_t size = 0;
        if (anim.frameMode == YAFA_MODE_PLANAR) {
            size = uint64_t(anim.rowBytes) * uint64_t(anim.depth) * uint64_t(anim.height);
        } else if (anim.frameMode == YAFA_MODE_CHUNKY) {
            size = pixels * uint64_t(ChunkyBytesPerPixel(anim.depth));
        }
        if (anim.flags & YAFA_FLAG_FRAME_PALETTE) size += uint64_t(anim.paletteBlockSize);
        // Frames are located at multiples of this size from a 32-bit position.
        if (size > INT32_MAX) return false;
        anim.storedFrameSize = static_cast<int32_t>(size);
    }
    return true;
}

// IFF chunk tags are four characters from space to tilde. Anything else is
// damage, or bytes a host claims to have read without delivering them.
bool IsChunkTag(const uint8_t tag[4]) {
    for (int i = 0; i < 4; ++i) {
        if (tag[i] < 0x20 || tag[i] > 0x7E) return false;
    }
    return true;
}

// The chunk loop: true once the BODY header has been read and the handle finished.
bool ReadHeader(YafaAnim& anim, int32_t requestFlags) {
    HostFile& file = anim.file;
    uint8_t form[4];
    uint8_t type[4];
    if (file.Read(form) != 4) return false;
    if (!file.Skip(4)) return false;
    if (file.Read(type) != 4) return false;
    if (!TagIs(form, "FORM") || !TagIs(type, "YAFA")) return false;

    // Where each chunk starts is worked out here, from what was read, and the
    // host must agree before the chunk is read: every pass moves forward by
    // at least the 8-byte chunk header and no position passes 2^31, so the
    // loop ends whatever the sizes or the host say.
    int64_t position = 12;
    for (;;) {
        if (file.Tell() != position) return false;
        uint8_t tag[4] = {};
        if (file.Read(tag) != 4 || !IsChunkTag(tag)) return false;
        const uint32_t size = file.ReadBE32();
        const int64_t data = position + 8;
        // What the chunk takes; its reads end there unless it is skipped.
        uint64_t taken = 0;
        bool skip = false;
        if (TagIs(tag, "BODY")) return file.Tell() == data && FinishAtBody(anim, requestFlags, data);
        if (TagIs(tag, "INFO")) {
            const int32_t tableEntries = anim.frameCount;
            ReadInfo(file, anim);
            if (anim.frameMode > YAFA_MODE_CHUNKY) return false;
            // Tables already read hold one entry per frame of the count they were read with.
            const bool tables = anim.frameEnds != nullptr || anim.delays != nullptr;
            if (tables && anim.frameCount != tableEntries) return false;
            taken = 14;
        } else if (TagIs(tag, "PROF")) {
            if (!ReadTable(file, anim.frameCount, anim.frameEnds)) return false;
            taken = 4 * uint64_t(anim.frameCount);
        } else if (TagIs(tag, "TTBL")) {
            if (!ReadTable(file, anim.frameCount, anim.delays)) return false;
            taken = 2 * uint64_t(anim.frameCount);
        } else if (TagIs(tag, "DRGB")) {
            // The declared size decides where the next chunk starts, whatever
            // the count says (no pad byte here).
            ReadDrgb(file, anim);
            taken = size;
            skip = true;
        } else {
            taken = uint64_t{size} + (size & 1);
            skip = true;
        }
        const uint64_t next = uint64_t(data) + taken;
        if (skip && !file.SeekTo(next)) return false;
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

}  // namespace yafa

extern "C" {

YafaAnim* OpenAnim(const char* fileName, OpenAnimControl* control) {
    using namespace yafa;
    if (control == nullptr || fileName == nullptr) return nullptr;
    void* memory = AllocateZeroed(sizeof(YafaAnim));
    if (memory == nullptr) return nullptr;
    auto* anim = new (memory) YafaAnim{};

    const int32_t version = HostVersion();
    const uintptr_t value1 = version >= 6 ? control->openTagValue1 : 0;
    const uintptr_t value6 = version >= 10 ? control->openTagValue6 : 0;
    anim->file = OpenAnimFile(fileName, 0, value1, value6);
    if (!anim->file || !ReadHeader(*anim, control->requestFlags) || anim->file.failed()) {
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

void CloseAnim(YafaAnim* anim) { yafa::DestroyAnim(anim); }

}  // extern "C"

#include "diagnose/file_probe.h"

#include <algorithm>
#include <span>

#include "container/yafa_anim.h"
#include "decode/decode_frame.h"
#include "diagnose/refusal.h"
#include "format/xpkf_format.h"
#include "format/yafa_format.h"
#include "plugin/host_services.h"

namespace yafa::diagnose {
namespace {

// Bytes of the open file at pos, through the plug-in's own file; bytes past
// the end stay 0.
struct FileBytes {
    HostFile& file;
    uint64_t size;

    void Read(uint64_t pos, std::span<uint8_t> into) {
        std::fill(into.begin(), into.end(), 0);
        if (pos >= size || !file.SeekTo(pos)) return;
        file.Read(into.first(std::min<uint64_t>(into.size(), size - pos)));
    }
    uint64_t BE(uint64_t pos, size_t n) {
        uint8_t b[4] = {};
        Read(pos, {b, n});
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | b[i];
        return v;
    }
};

// An XPKF container's packer and the sum of its chunks' unpacked lengths,
// from its chunk headers up to the end chunk or the end of the file.
void WalkXpkf(FileBytes& bytes, uint64_t start, FrameStorage& s) {
    uint8_t id[4] = {};
    bytes.Read(start + XPKF_OFFSET_PACKER, id);
    s.packer = PrintableTag(id);
    const auto flags = uint8_t(bytes.BE(start + XPKF_OFFSET_FLAGS, 1));
    uint64_t pos = start + XPKF_HEADER_SIZE;
    if (flags & XPKF_FLAG_EXTENDED_HEADER) pos += XPKF_EXTENSION_LENGTH_SIZE + bytes.BE(pos, 2);
    const bool longHeaders = (flags & XPKF_FLAG_LONG_HEADERS) != 0;
    const size_t headerSize = XpkfChunkHeaderSize(longHeaders);
    while (pos + headerSize <= bytes.size) {
        uint8_t raw[XPKF_CHUNK_HEADER_LONG] = {};
        bytes.Read(pos, {raw, headerSize});
        const XpkfChunkHeader header = ParseXpkfChunkHeader({raw, headerSize}, longHeaders);
        if (header.type == XPKF_CHUNK_END) break;
        s.unpackedSize += header.unpackedLength;
        pos += headerSize + XpkfChunkDataLength(header.packedLength);
    }
}

FrameStorage Storage(FileBytes& bytes, const YafaAnim& anim, int32_t frame) {
    uint64_t start = 0, size = 0;
    LocateFrame(anim, frame, start, size);
    FrameStorage s;
    s.offset = uint64_t(uint32_t(anim.bodyStart)) + start;
    s.packedSize = size;
    s.pastEnd = s.offset > bytes.size || size > bytes.size - s.offset;
    uint8_t head[4] = {};
    bytes.Read(s.offset, head);
    if (TagIs(head, YAFA_TAG_S404)) {
        s.kind = "S404";
        s.unpackedSize = bytes.BE(s.offset + 8, 4);  // the S404 header's unpacked length
    } else if (TagIs(head, YAFA_TAG_XPKF)) {
        s.kind = "XPKF";
        WalkXpkf(bytes, s.offset, s);
    } else {
        s.kind = "stored";
        s.unpackedSize = size;
    }
    return s;
}

// The file's first bytes, up to kSignatureBytes, opened afresh as the
// plug-in opened it.
std::vector<uint8_t> ReadHead(const std::string& key, uintptr_t tagValue1, uint64_t fileSize) {
    std::vector<uint8_t> head(size_t(std::min<uint64_t>(fileSize, kSignatureBytes)));
    HostFile file = OpenAnimFile(key.c_str(), 0, tagValue1, 0);
    size_t have = 0;
    while (file && have < head.size()) {
        const size_t got = file.Read(std::span(head).subspan(have));
        if (got == 0) break;
        have += got;
    }
    file.Close();
    head.resize(have);
    return head;
}

}  // namespace

Inspection InspectThroughHost(const HostServices* services, const std::string& key, uintptr_t tagValue1,
                              const std::string& path, uint64_t fileSize, bool wantIndices) {
    Inspection r;
    r.readable = true;
    r.fileSize = fileSize;
    SetHost(services);
    OpenAnimControl control{};
    control.requestFlags = wantIndices ? REQUEST_PALETTE_INDICES : 0;
    control.openTagValue1 = tagValue1;
    YafaAnim* anim = OpenAnimWithCause(key.c_str(), &control, r.open);
    if (anim == nullptr) {
        if (r.open.cause == OpenCause::kNotIff) r.head = ReadHead(key, tagValue1, fileSize);
        r.problem = RefusalLine(path, r.open, r.head, fileSize);
        return r;
    }
    r.width = uint32_t(anim->width);
    r.height = uint32_t(anim->height);
    r.depth = uint32_t(anim->depth);
    r.frameCount = uint32_t(anim->frameCount);
    r.frameMode = uint32_t(anim->frameMode);
    r.flags = uint32_t(anim->flags);
    r.hasProf = anim->frameEnds != nullptr;
    // Frames that cannot be located (no table where one is needed) are
    // explained per frame; their storage is not known.
    if (r.hasProf || HasFixedFrames(anim->flags, anim->frameMode)) {
        FileBytes bytes{anim->file, fileSize};
        for (int32_t i = 0; i < anim->frameCount; ++i) r.frames.push_back(Storage(bytes, *anim, i));
    }
    CloseAnim(anim);
    return r;
}

}  // namespace yafa::diagnose

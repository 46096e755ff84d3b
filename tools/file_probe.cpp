/*
 * Opens an animation through the plug-in's own reader, notes its header values and how each frame
 * is stored, and turns failures into one-line messages. InspectThroughHost does the reading: it
 * either stops with RefusalLine's text in the result, or runs Storage over the frames while the
 * animation is still open. The message functions work from finished results and lists of frame
 * numbers alone, so they can be called after the animation is closed. DamageWarning and
 * DescribeFrameFailure take their reasons from ExplainFrameFailure and their number lists from
 * FrameRanges.
 */
#include "tools/file_probe.h"

#include <algorithm>

#include "container/yafa_anim.h"
#include "decode/decode_frame.h"
#include "format/xpkf_format.h"
#include "format/yafa_format.h"
#include "plugin/host_services.h"

namespace yafa::tool {
namespace {

// Bytes outside 32 to 126 become '?', so a damaged tag cannot put control characters into a
// message. The bytes 00 46 41 53 give "?FAS".
std::string Printable(const uint8_t* tag, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (tag[i] >= 32 && tag[i] < 127) ? char(tag[i]) : '?';
    return out;
}

// Rounds up, so a size above 0 is not shown as 0 MiB: 1 byte gives 1 MiB and 1048577 bytes give 2
// MiB.
std::string Mib(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

// Bytes of the open file at pos, through the plug-in's own file; bytes past
// the end stay 0.
struct FileBytes {
    HostFile& file;
    uint64_t size;

    void Read(uint64_t pos, std::span<uint8_t> into) {
        // Zeroing first covers a position past the end, a failed seek and a read cut short at the
        // end, all without a separate error path.
        std::fill(into.begin(), into.end(), 0);
        if (pos >= size || !file.SeekTo(pos)) return;
        file.Read(into.first(std::min<uint64_t>(into.size(), size - pos)));
    }
    // Big-endian value of n bytes; n must not exceed 4, the size of b. The bytes 01 02 give 258.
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
    s.packer = Printable(id, 4);
    const auto flags = uint8_t(bytes.BE(start + XPKF_OFFSET_FLAGS, 1));
    uint64_t pos = start + XPKF_HEADER_SIZE;
    // The extension's length is read at the old pos; then the length field and the extension are
    // skipped together, which puts pos on the first chunk header.
    if (flags & XPKF_FLAG_EXTENDED_HEADER) pos += XPKF_EXTENSION_LENGTH_SIZE + bytes.BE(pos, 2);
    const bool longHeaders = (flags & XPKF_FLAG_LONG_HEADERS) != 0;
    const size_t headerSize = XpkfChunkHeaderSize(longHeaders);
    // A header that would cross the end of the file is not parsed. Each round moves pos on by at
    // least headerSize, so the loop ends even when a damaged file has no end chunk.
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
    // LocateFrame counts start from the first body byte. The step through uint32_t keeps a body
    // start with bit 31 set from being sign-extended into a huge offset.
    s.offset = uint64_t(uint32_t(anim.bodyStart)) + start;
    s.packedSize = size;
    // Compares by subtraction so that offset plus size cannot wrap. In a file of 1000 bytes, a
    // frame at 900 may have 100 bytes; with 101 it is past the end.
    s.pastEnd = s.offset > bytes.size || size > bytes.size - s.offset;
    uint8_t head[4] = {};
    // A frame that begins past the end gets a head of zeros, matches neither tag and is listed as
    // stored.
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

}  // namespace

Inspection InspectThroughHost(const HostServices* services, const std::string& key, uintptr_t tagValue1,
                              const std::string& path, uint64_t fileSize, bool wantIndices) {
    Inspection r;
    r.readable = true;
    r.fileSize = fileSize;
    // The host must be set before the open, which is given only a key and reaches the file through
    // these services.
    SetHost(services);
    OpenAnimControl control{};
    control.requestFlags = wantIndices ? REQUEST_PALETTE_INDICES : 0;
    control.openTagValue1 = tagValue1;
    YafaAnim* anim = OpenAnimWithCause(key.c_str(), &control, r.open);
    // On a refusal the header values stay 0 and the frame list stays empty, which is why the
    // functions below check an index before they use it.
    if (anim == nullptr) {
        r.problem = RefusalLine(path, r.open);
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
        // FileBytes borrows the animation's file by reference, so the frames have to be looked at
        // before CloseAnim.
        FileBytes bytes{anim->file, fileSize};
        for (int32_t i = 0; i < anim->frameCount; ++i) r.frames.push_back(Storage(bytes, *anim, i));
    }
    CloseAnim(anim);
    return r;
}

// An opened file gives an empty string, which OpenFailure takes as no known problem. A cause that
// matches no case falls through to the general sentence at the end.
std::string RefusalLine(const std::string& path, const OpenResult& result) {
    const std::string at = std::to_string(result.offset);
    const std::string tag = Printable(result.tag, 4);
    switch (result.cause) {
        case OpenCause::kOpened:
            return "";
        case OpenCause::kNoMemory:
            return "not enough memory to open " + path;
        case OpenCause::kCannotOpen:
            return "cannot open " + path;
        case OpenCause::kNotIff:
            return path + " is not an IFF file (it does not begin with FORM, a size and a type)";
        case OpenCause::kOtherFormType:
            return path + " is an IFF FORM of type '" + tag + "', not a YAFA animation";
        case OpenCause::kNoBody:
            return path + " has no BODY chunk: the file ends at byte " + at + ", before the frames";
        case OpenCause::kDamagedChunkTag:
            return path + " is damaged: the chunk at byte " + at + " has no tag of four printable characters";
        case OpenCause::kFrameMode:
            return path + " uses frame mode " + std::to_string(result.value) + "; only modes 0 to 4 exist";
        case OpenCause::kTableBeforeInfo:
            return path + " has a " + tag + " chunk (byte " + at + ") before its INFO chunk, or a frame count of 0";
        case OpenCause::kTableCountChanged:
            return path + " has a second INFO chunk that changes the frame count after the frame tables (byte " + at +
                   ")";
        case OpenCause::kTableAllocation:
            return "not enough memory for the " + tag + " table of " + path + " (" + std::to_string(result.value) +
                   " bytes)";
        case OpenCause::kIndicesOfHam:
            return "palette indices were asked for, but " + path + " is a HAM animation, which has no palette indices";
        case OpenCause::kIndicesOfTrueColour:
            return "palette indices were asked for, but " + path + " has " + std::to_string(result.value) +
                   "-bit true colour, which has no palette indices";
        case OpenCause::kOverBudget:
            return path + " needs " + Mib(result.value) + " of memory to decode its frames, more than the " +
                   Mib(result.limit) + " that one animation may hold";
        case OpenCause::kPlaneAllocation:
            return "not enough memory for the two plane buffers of " + path + " (" + Mib(result.value) + " each)";
        case OpenCause::kFrameTooLarge:
            return path + " has frames of " + std::to_string(result.value) +
                   " bytes, past the 2 GiB where frames can be found";
        case OpenCause::kReadFailed:
            return "reading " + path + " failed";
        case OpenCause::kSeekFailed:
            return "reading " + path + " failed: the file could not be read at byte " + at;
    }
    return "the plug-in cannot open " + path;
}

std::string OpenFailure(const std::string& path, const Inspection& look) {
    // The look may have opened the file although the caller's own open failed; then there is no
    // recorded problem, and the general sentence stands in.
    return look.problem.empty() ? "the plug-in cannot open " + path : look.problem;
}

std::string ExplainFrameFailure(const Inspection& look, int32_t frame) {
    // A negative frame becomes a huge index, fails the bounds checks below and ends at the general
    // reason.
    const auto index = size_t(frame);
    if (!look.hasProf && !HasFixedFrames(int32_t(look.flags), int32_t(look.frameMode))) {
        return "the file has no PROF frame table, without which its frames cannot be found";
    }
    // Asked before the kind of storage: when the frame's bytes are missing from the file, that
    // explains the failure whatever the packer.
    if (index < look.frames.size() && look.frames[index].pastEnd) {
        return "the file ends before the frame does";
    }
    if (index < look.frames.size() && look.frames[index].kind == "S404" && !look.hasProf) {
        return "an S404 frame needs the PROF frame table for its size";
    }
    if (index < look.frames.size() && look.frames[index].kind == "XPKF") {
        return "its XPKF " + look.frames[index].packer + " data are damaged or use an unknown packer";
    }
    return "damaged or unsupported frame data";
}

// Runs are found only between neighbours in the list, so it should be ascending. Two in a row stay
// a pair and three or more become a range: 3, 4 gives "3, 4", while 3, 4, 5 gives "3-5". A
// repeated number starts a new run and is printed again.
std::string FrameRanges(const std::vector<int32_t>& frames) {
    std::string out;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(frames[i]);
        if (j > i) out += (j == i + 1 ? ", " : "-") + std::to_string(frames[j]);
        i = j + 1;
    }
    return out;
}

// The list must not be empty, because front() is read. The reason is worked out for the first
// frame only and stands for the whole list.
std::string DescribeFrameFailure(const std::string& path, const Inspection& look, const std::vector<int32_t>& frames) {
    return (frames.size() == 1 ? "frame " : "frames ") + FrameRanges(frames) + " of " + path +
           " could not be decoded: " + ExplainFrameFailure(look, frames.front());
}

std::string DamageWarning(const std::string& path, const Inspection& look, const std::vector<int32_t>& chosen,
                          const std::set<int32_t>& failed, const std::string& failedOutcome) {
    std::vector<int32_t> cut, broken;
    // The set sorts the chosen frames and drops repeats, as FrameRanges needs: 4, 2, 3, 2 is
    // reported as "2-4".
    for (int32_t i : std::set<int32_t>(chosen.begin(), chosen.end())) {
        // Failure is tested first, so a frame that both failed and lies past the end is named
        // once, among the broken ones.
        if (failed.count(i) != 0) {
            broken.push_back(i);
        } else if (i >= 0 && size_t(i) < look.frames.size() && look.frames[size_t(i)].pastEnd) {
            cut.push_back(i);
        }
    }
    std::string warning;
    const auto frames = [](const std::vector<int32_t>& list) {
        return (list.size() == 1 ? "frame " : "frames ") + FrameRanges(list);
    };
    if (!cut.empty()) {
        warning = frames(cut) + " of " + path + (cut.size() == 1 ? " lies" : " lie") + " past its end (the file has " +
                  std::to_string(look.fileSize) + " bytes) and " + (cut.size() == 1 ? "was" : "were") +
                  " decoded from zero-filled data";
    }
    if (!broken.empty()) {
        // The path is named only in the first part of the line; when frames past the end were
        // already listed, the broken ones follow after a semicolon.
        warning += (warning.empty() ? frames(broken) + " of " + path : "; " + frames(broken)) +
                   " could not be decoded (" + ExplainFrameFailure(look, broken.front()) + ") and " +
                   (broken.size() == 1 ? "was " : "were ") + failedOutcome;
    }
    return warning;
}

}  // namespace yafa::tool

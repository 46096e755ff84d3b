/*
 * Builds the one line that tells why an open was refused. RefusalLine chooses the words by the
 * OpenResult's cause and fills in its offset, tag, value and limit. For data without an IFF header
 * it turns to the file's first bytes, which OtherKind compares with the signatures of common
 * formats. The functions keep no state.
 */
#include "diagnose/refusal.h"

#include <cstring>

namespace yafa::diagnose {
namespace {

// Rounds up, so that a small need does not read as 0: 1 byte gives "1 MiB" and 1048577 bytes give
// "2 MiB".
std::string Mib(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB"; }

// A file that does not begin with an IFF header, named for what it holds
// where its first bytes tell.
std::string NotIffLine(const std::string& path, std::span<const uint8_t> head, uint64_t fileSize) {
    // Must come first: an empty head matches no signature and would otherwise get the general IFF
    // answer.
    if (fileSize == 0) return path + " is empty (0 bytes)";
    const std::string kind = OtherKind(head);
    if (!kind.empty()) return path + " is " + kind + ", not a YAFA animation";
    return path + " is not an IFF file (it does not begin with FORM, a size and a type)";
}

}  // namespace

// Gives four characters whatever the bytes are, so a damaged tag cannot put a line break or a zero
// into the message: 0, 'I', 'L', 'B' becomes "?ILB".
std::string PrintableTag(const uint8_t tag[4]) {
    std::string out;
    for (size_t i = 0; i < 4; ++i) out += (tag[i] >= 32 && tag[i] < 127) ? char(tag[i]) : '?';
    return out;
}

std::string OtherKind(std::span<const uint8_t> head) {
    const auto starts = [&](const char* magic, size_t at = 0) {
        const size_t n = std::strlen(magic);
        // The length test guards memcmp against reading past a short head. "WEBP" at 8 needs 12
        // bytes, which is why kSignatureBytes must not be smaller.
        return head.size() >= at + n && std::memcmp(head.data() + at, magic, n) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return "a PNG image";
    if (starts("GIF87a") || starts("GIF89a")) return "a GIF image";
    if (starts("\xff\xd8\xff")) return "a JPEG image";
    if (starts("RIFF") && starts("WEBP", 8)) return "a WebP image";
    if (starts("BM")) return "a BMP image";
    if (starts("II*") || starts("MM\x00*")) return "a TIFF image";
    if (starts("PK\x03\x04")) return "a ZIP archive";
    if (starts("%PDF")) return "a PDF document";
    return "";
}

std::string RefusalLine(const std::string& path, const OpenResult& result, std::span<const uint8_t> head,
                        uint64_t fileSize) {
    const std::string at = std::to_string(result.offset);
    const std::string tag = PrintableTag(result.tag);
    // What result.value means depends on the cause: a mode, a number of bytes or a colour depth. A
    // cause without a case leaves the switch and gets the general line at the end.
    switch (result.cause) {
        case OpenCause::kOpened:
            // Empty means that there is no refusal to tell; Animation::Open puts a general line in
            // its place if the open gave no handle all the same.
            return "";
        case OpenCause::kNoMemory:
            return "not enough memory to open " + path;
        case OpenCause::kCannotOpen:
            return "cannot open " + path;
        case OpenCause::kNotIff:
            return NotIffLine(path, head, fileSize);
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
            // Both sides round up, so a need one byte above a limit of 64 MiB reads as 65 against
            // 64, not as two equal numbers.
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

// Prefers the problem that the inspection found; the general line stands in when it found none.
std::string OpenFailure(const std::string& path, const Inspection& look) {
    return look.problem.empty() ? "the plug-in cannot open " + path : look.problem;
}

}  // namespace yafa::diagnose

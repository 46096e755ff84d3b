// OpenAnim's own reasons. The host is told only null; the tool, the web page
// and yafa check open files through OpenAnimWithCause to say why.
#pragma once

#include <cstdint>

#include "yafa/zvp.h"

namespace yafa {

class FormatObserver;

// One value per reason OpenAnim refuses a file.
enum class OpenCause : uint8_t {
    kOpened,
    kNoMemory,             // the handle could not be allocated
    kCannotOpen,           // the host could not open the file
    kNotIff,               // the file does not begin with "FORM" (or holds fewer than 12 bytes)
    kOtherFormType,        // a FORM of another type than YAFA: tag
    kNoBody,               // the file ends before a BODY header: offset
    kDamagedChunkTag,      // a chunk tag that is not four printable characters: offset
    kFrameMode,            // INFO's frame mode above 4: value
    kTableBeforeInfo,      // PROF or TTBL (tag) while the frame count is 0: offset
    kTableCountChanged,    // an INFO after PROF or TTBL changes the frame count: offset
    kTableAllocation,      // a PROF or TTBL table (tag) cannot be allocated: value bytes
    kIndicesOfHam,         // palette indices asked of a HAM animation
    kIndicesOfTrueColour,  // palette indices asked of true colour: value is the depth
    kOverBudget,           // one frame needs value bytes, more than limit
    kPlaneAllocation,      // a plane buffer of value bytes cannot be allocated
    kFrameTooLarge,        // a stored frame of value bytes, past the 32-bit frame positions
    kReadFailed,           // the host reported a failed read
    kSeekFailed,           // the host's position disagrees with what was read, or a move failed: offset
};

struct OpenResult {
    OpenCause cause = OpenCause::kOpened;
    uint8_t tag[4] = {};  // the FORM type, or the table's tag
    int64_t offset = 0;   // where in the file the reason lies
    uint64_t value = 0;   // frame mode, depth, or the bytes needed
    uint64_t limit = 0;   // the memory one animation may hold
};

// OpenAnim with its reason in result; observer, when given, is told of
// every chunk on the way and kept in the handle for the frames.
YafaAnim* OpenAnimWithCause(const char* fileName, OpenAnimControl* control, OpenResult& result,
                            FormatObserver* observer = nullptr);

}  // namespace yafa

// The tool's look at a YAFA file through the plug-in's own reading code
// (linked in, beside the yafa.zvp that plays it): why the plug-in refuses a
// file, and how each frame is stored. The loaded plug-in itself reports
// only success or failure.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "container/open_anim.h"
#include "yafa/zvp.h"

namespace yafa::tool {

struct FrameStorage {
    std::string kind;    // "stored", "S404" or "XPKF"
    std::string packer;  // FAST, NUKE or RAKE for XPKF
    uint64_t offset = 0;  // where the frame's bytes begin in the file
    uint64_t packedSize = 0;
    uint64_t unpackedSize = 0;
    bool pastEnd = false;  // the file ends before the frame does
};

struct Inspection {
    bool readable = false;
    uint64_t fileSize = 0;
    OpenResult open;      // the plug-in's answer to opening the file
    std::string problem;  // why the plug-in refuses the file; empty when it opens
    // As the plug-in keeps them (depth 8 for deltas in the chunky modes).
    uint32_t width = 0, height = 0, depth = 0, frameCount = 0, frameMode = 0, flags = 0;
    bool hasProf = false;
    std::vector<FrameStorage> frames;
};

// wantIndices: the palette-index request the tool is about to make. The
// file is read in small pieces, never whole; a file served from memory
// (standard input) is read there.
Inspection InspectFile(const std::string& path, bool wantIndices);
// The look through a host: services open `key` (with the open's tag value
// 1, when not 0), which holds fileSize bytes; path names it in messages.
Inspection InspectThroughHost(const HostServices* services, const std::string& key, uintptr_t tagValue1,
                              const std::string& path, uint64_t fileSize, bool wantIndices);

// The one line that says why the plug-in refused path.
std::string RefusalLine(const std::string& path, const OpenResult& result);
// The line to show when the plug-in refused to open the file.
std::string OpenFailure(const std::string& path, const Inspection& look);

// Why the plug-in could not decode frame index, as far as the file shows.
std::string ExplainFrameFailure(const Inspection& look, int32_t index);
// "frame 7 of FILE could not be decoded: why", for frames that failed.
std::string DescribeFrameFailure(const std::string& path, const Inspection& look, const std::vector<int32_t>& frames);

// One line naming the frames among chosen that lie past the end of the file
// or are among failed, with what became of the failed ones (failedOutcome:
// "left out", "shown black"); empty when there are none.
std::string DamageWarning(const std::string& path, const Inspection& look, const std::vector<int32_t>& chosen,
                          const std::set<int32_t>& failed, const std::string& failedOutcome);

// "5, 7-9, 12": frame numbers with runs shortened to ranges.
std::string FrameRanges(const std::vector<int32_t>& frames);

}  // namespace yafa::tool

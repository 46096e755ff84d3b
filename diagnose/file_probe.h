// A look at a YAFA file through the plug-in's own reading code (linked in,
// beside the yafa.zvp that plays it): why the plug-in refuses a file, and
// how each frame is stored. The loaded plug-in itself reports only success
// or failure. The tool, libyafa and the web page share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "container/open_anim.h"
#include "yafa/zvp.h"

namespace yafa::diagnose {

struct FrameStorage {
    std::string kind;     // "stored", "S404" or "XPKF"
    std::string packer;   // FAST, NUKE or RAKE for XPKF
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
    // The file's first bytes, read when it is no IFF file, to say what it is.
    std::vector<uint8_t> head;
    // As the plug-in keeps them (depth 8 for deltas in the chunky modes).
    uint32_t width = 0, height = 0, depth = 0, frameCount = 0, frameMode = 0, flags = 0;
    bool hasProf = false;
    std::vector<FrameStorage> frames;
};

// The look through a host: services open `key` (with the open's tag value
// 1, when not 0), which holds fileSize bytes; path names it in messages.
// wantIndices: the palette-index request about to be made. The file is
// read in small pieces, never whole.
Inspection InspectThroughHost(const HostServices* services, const std::string& key, uintptr_t tagValue1,
                              const std::string& path, uint64_t fileSize, bool wantIndices);

}  // namespace yafa::diagnose

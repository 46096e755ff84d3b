// The tool's look at a file it is given, through the standalone host.
#pragma once

#include <string>

#include "diagnose/file_probe.h"

namespace yafa::tool {

// wantIndices: the palette-index request the tool is about to make. A file
// served from memory (standard input) is read there.
diagnose::Inspection InspectFile(const std::string& path, bool wantIndices);

}  // namespace yafa::tool

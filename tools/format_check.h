// yafa check: a strict reader of the whole format. The plug-in's own reading
// code (linked in) reads every chunk and decodes every frame, and tells the
// checker where each part lies and where each stream stopped; the checker
// names everything that departs from the layout, with its byte offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yafa::tool {

enum class Severity {
    kDeparture,  // the plug-in plays it, but a reader would have to guess
    kRefusal,    // the plug-in refuses the file or a frame
};

struct Finding {
    uint64_t offset = 0;
    Severity severity = Severity::kDeparture;
    std::string text;
};

struct CheckResult {
    std::vector<Finding> findings;
    int32_t width = 0, height = 0, depth = 0, frameCount = 0;
    bool refused() const;
    bool departs() const { return !findings.empty(); }
};

// Checks the file that path names (a file, or standard input served from memory).
CheckResult CheckFile(const std::string& path);

}  // namespace yafa::tool

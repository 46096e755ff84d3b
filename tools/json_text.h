// Text for JSON output.
#pragma once

#include <string>

namespace yafa::tool {

// A JSON string; bytes that are not UTF-8 (file names may hold any) become
// U+FFFD, so the output stays valid JSON.
std::string JsonString(const std::string& s);

}  // namespace yafa::tool

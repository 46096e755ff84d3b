// The check yafa create makes after writing: the file read back through
// yafa.zvp, as a host reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encode/colour_encoder.h"

namespace yafa::tool {

// Every frame must decode to exactly the picture the encoder chose for it
// and report delaysMs[i]; false with error naming the first that does not.
bool VerifyCreated(const std::string& pluginPath, const std::string& path, const encode::EncodedAnimation& encoded,
                   const std::vector<int32_t>& delaysMs, std::string& error);

// The written file read as yafa check reads it: false, with error naming
// the first departure and its byte offset, when it does not keep to the layout.
bool PassesCheck(const std::string& path, std::string& error);

}  // namespace yafa::tool

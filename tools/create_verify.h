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

}  // namespace yafa::tool

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yafa::tool {

// "5,2,9", "0-9" or a mix such as "0-3,7": the frames in the order given.
// "5-" runs on to the last frame; a negative number counts from the end, so
// "-1" is the last frame and "0--2" all but the last. Empty text: every frame. Nothing when the list is malformed or names a
// frame outside 0 to frameCount - 1 (error says which).
std::optional<std::vector<int32_t>> ParseFrameList(const std::string& text, int32_t frameCount, std::string& error);

}  // namespace yafa::tool

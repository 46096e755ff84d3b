#include "tools/frame_list.h"

#include <charconv>

namespace yafa::tool {
namespace {

bool ParseIndex(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

std::optional<std::vector<int32_t>> ParseFrameList(const std::string& text, int32_t frameCount, std::string& error) {
    std::vector<int32_t> frames;
    if (text.empty()) {
        for (int32_t i = 0; i < frameCount; ++i) frames.push_back(i);
        return frames;
    }
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t dash = item.find('-');
        int64_t first = 0, last = 0;
        const bool ok = dash == std::string::npos
                            ? ParseIndex(item, first) && (last = first, true)
                            : ParseIndex(item.substr(0, dash), first) && ParseIndex(item.substr(dash + 1), last);
        if (!ok || last < first) {
            error = "'" + item + "' in --frames is not a frame number or a range such as 0-9";
            return std::nullopt;
        }
        if (last >= frameCount) {
            error = "frame " + std::to_string(last) + " does not exist: the animation has " +
                    std::to_string(frameCount) + " frames (0 to " + std::to_string(frameCount - 1) + ")";
            return std::nullopt;
        }
        for (int64_t f = first; f <= last; ++f) frames.push_back(static_cast<int32_t>(f));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return frames;
}

}  // namespace yafa::tool

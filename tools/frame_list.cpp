/*
 * Turns the text of a frame selection into explicit frame numbers, in the order written and with
 * repeats kept. ParseFrameList cuts the text at commas and has ParseIndex read one or both ends of
 * each item; it then checks both ends against the frame count before expanding the range. The
 * first bad item ends the parse with an error and no list.
 */
#include "tools/frame_list.h"

#include <charconv>

namespace yafa::tool {
namespace {

// One frame number at the start of text: n, or -n counted back from the end
// (-1 the last frame). Sets used to the characters it took.
bool ParseIndex(const std::string& text, int32_t frameCount, int64_t& value, size_t& used) {
    const bool fromEnd = !text.empty() && text[0] == '-';
    const char* begin = text.data() + (fromEnd ? 1 : 0);
    const char* end = text.data() + text.size();
    uint32_t n = 0;
    // Parsing as unsigned rejects a second minus sign, and a number too large for 32 bits comes
    // back as an error.
    const auto [stop, ec] = std::from_chars(begin, end, n);
    if (ec != std::errc() || stop == begin) return false;
    if (fromEnd && n == 0) return false;
    // May be negative or too large; the caller checks the range. With 10 frames, -1 gives 9 and
    // -12 gives -2.
    value = fromEnd ? int64_t(frameCount) - int64_t(n) : int64_t(n);
    used = size_t(stop - text.data());
    return true;
}

}  // namespace

std::optional<std::vector<int32_t>> ParseFrameList(const std::string& text, int32_t frameCount, std::string& error) {
    std::vector<int32_t> frames;
    if (text.empty()) {
        for (int32_t i = 0; i < frameCount; ++i) frames.push_back(i);
        return frames;
    }
    size_t start = 0;
    // The <= lets a trailing comma produce one last empty item, which is then refused as
    // malformed.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int64_t first = 0, last = 0;
        size_t used = 0, usedLast = 0;
        bool ok = ParseIndex(item, frameCount, first, used);
        if (ok && used == item.size()) {
            last = first;
        } else if (ok && item[used] == '-' && used + 1 == item.size()) {
            last = int64_t(frameCount) - 1;  // "5-": on to the last frame
        } else if (ok && item[used] == '-') {
            // The first '-' after the first number is the range sign, so "0--2" leaves "-2" here:
            // frame 8 of 10.
            const std::string rest = item.substr(used + 1);
            ok = ParseIndex(rest, frameCount, last, usedLast) && usedLast == rest.size();
        } else {
            ok = false;
        }
        if (!ok) {
            error = "'" + item + "' in --frames is not a frame number or a range such as 0-9, 5- or -1";
            return std::nullopt;
        }
        for (const int64_t f : {first, last}) {
            if (f < 0 || f >= frameCount) {
                // Subtracting frameCount restores the number as typed: -2 with 10 frames is
                // reported as -12.
                error = "frame " + std::to_string(f < 0 ? f - frameCount : f) + " does not exist: the animation has " +
                        std::to_string(frameCount) + " frames (0 to " + std::to_string(frameCount - 1) + ")";
                return std::nullopt;
            }
        }
        if (last < first) {
            error = "'" + item + "' in --frames runs backwards; list the frames one by one for that";
            return std::nullopt;
        }
        for (int64_t f = first; f <= last; ++f) frames.push_back(static_cast<int32_t>(f));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return frames;
}

}  // namespace yafa::tool

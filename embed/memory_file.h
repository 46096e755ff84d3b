// Files that are byte blocks in memory, read and moved in as the host's file
// operations read and move in an ordinary file. libyafa, the web build, the
// tool's host (standard input) and the tests' hosts all read memory through
// this one class.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>

#include "yafa/zvp.h"

namespace yafa::embed {

// One open file over bytes that it does not own. A move before the start,
// or past the largest position a 32-bit result can report, fails (-1) and
// leaves the position where it was, as a seek of an ordinary file does; a
// move past the end succeeds, and reads there find nothing.
class MemoryFile {
public:
    explicit MemoryFile(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    int32_t Seek(int32_t offset, int32_t mode) {
        const int64_t to = (mode == HOST_SEEK_ABSOLUTE ? 0 : position_) + offset;
        if (to < 0 || to > INT32_MAX) return -1;
        position_ = to;
        return static_cast<int32_t>(to);
    }

    // At most count bytes from the position, of which no more than the
    // first `visible` bytes of the file show (a file cut short).
    int32_t Read(void* buffer, int32_t count, uint64_t visible = UINT64_MAX) {
        const uint64_t end = End(visible);
        if (count <= 0 || uint64_t(position_) >= end) return 0;
        const auto n = static_cast<size_t>(std::min<uint64_t>(uint64_t(count), end - uint64_t(position_)));
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += int64_t(n);
        return static_cast<int32_t>(n);
    }

    // 0 to 255, or -1 at and past the end.
    int32_t ReadByte(uint64_t visible = UINT64_MAX) {
        if (uint64_t(position_) >= End(visible)) return -1;
        return bytes_[size_t(position_++)];
    }

    int64_t position() const { return position_; }
    // For hosts that deliver bytes without moving: puts the position back.
    void set_position(int64_t position) { position_ = position; }

private:
    uint64_t End(uint64_t visible) const { return std::min<uint64_t>(bytes_.size(), visible); }

    std::span<const uint8_t> bytes_;
    int64_t position_ = 0;
};

}  // namespace yafa::embed

// Up to 256 colours and their entries, looked up once a pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace yafa::imageio {

// Open addressing in a table four times the size, so that a probe or two finds one.
class ColorIndex {
public:
    ColorIndex() { entry_.fill(-1); }
    // The colour's entry, or -1.
    int Find(uint32_t color) const {
        for (size_t at = Hash(color);; at = (at + 1) & (kSlots - 1)) {
            if (entry_[at] < 0 || key_[at] == color) return entry_[at];
        }
    }
    // Adds a colour not yet present; false when 256 are.
    bool Add(uint32_t color) {
        if (size_ == 256) return false;
        size_t at = Hash(color);
        while (entry_[at] >= 0) at = (at + 1) & (kSlots - 1);
        key_[at] = color;
        entry_[at] = int16_t(size_++);
        return true;
    }
    size_t size() const { return size_; }

private:
    static constexpr size_t kSlots = 1024;
    static size_t Hash(uint32_t c) { return (c * 2654435761u) >> 22; }
    std::array<uint32_t, kSlots> key_{};
    std::array<int16_t, kSlots> entry_;
    size_t size_ = 0;
};

}  // namespace yafa::imageio

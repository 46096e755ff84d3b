// One open animation as libyafa keeps it: the plug-in's handle over a
// memory file, driven through the nine entry points alone, and the line
// that tells why the last call failed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "embed/memory_source.h"
#include "yafa/zvp.h"

namespace yafa::embed {

class Animation {
public:
    // Null, with why set (the plug-in's cause, naming the file `name`),
    // when the plug-in refuses the bytes. owner keeps them alive for as long
    // as the animation lives (it may be empty).
    static std::unique_ptr<Animation> Open(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner,
                                           std::string& why, const std::string& name = "the file");
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    ~Animation();

    uint32_t width() const { return uint32_t(control_.width); }
    uint32_t height() const { return uint32_t(control_.height); }
    uint32_t frameCount() const { return uint32_t(control_.frameCount); }
    int32_t depth() const { return control_.depth; }
    bool ham() const { return ham_; }
    uint32_t DelayMs(uint32_t frame) const;
    uint64_t TotalMs() const;

    // Frame `frame` into rows of stride bytes: 0x00RRGGBB words, or R, G, B,
    // 255 bytes. False, with error() set, when the plug-in cannot give it.
    bool FrameXrgb(uint32_t frame, uint32_t* pixels, size_t stride);
    bool FrameRgba(uint32_t frame, uint8_t* rgba, size_t stride);

    bool hasIndices() const { return depth() <= 8 && !ham_; }
    // Palette indices in rows of stride bytes, and the frame's 256 colours.
    bool FrameIndices(uint32_t frame, uint8_t* indices, size_t stride, uint32_t* palette);

    const std::string& error() const { return error_; }
    void set_error(std::string why) { error_ = std::move(why); }

private:
    Animation() = default;
    // The plug-in's pixels for frame, or null with error() set; they go back
    // through FreeFrame.
    const uint32_t* Load(uint32_t frame);
    // The same with palette indices; control receives the frame's palette.
    const uint8_t* LoadIndices(uint32_t frame, LoadFrameControl& control);
    // Null with error() set when frame is past the last one.
    bool InRange(uint32_t frame);
    // Hands each row of the frame's pixels to row(y, pixels).
    template <class Row>
    bool Deliver(uint32_t frame, Row&& row) {
        const uint32_t* pixels = Load(frame);
        if (pixels == nullptr) return false;
        for (size_t y = 0; y < height(); ++y) row(y, pixels + y * width());
        FreeFrame(const_cast<uint32_t*>(pixels));
        return true;
    }

    std::shared_ptr<const void> owner_;
    MemorySource source_;
    OpenAnimControl control_{};
    YafaAnim* anim_ = nullptr;
    bool ham_ = false;
    mutable std::optional<uint64_t> total_;
    std::string error_;
};

}  // namespace yafa::embed

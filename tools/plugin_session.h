// The tool as a host: yafa.zvp loaded at run time, driven through its nine
// entry points only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/file_host.h"
#include "host/plugin_loader.h"

namespace yafa::tool {

// A frame as LoadFrame handed it over, given back through FreeFrame.
class Frame {
public:
    Frame() = default;
    Frame(const host::PluginApi* api, void* pixels) : api_(api), pixels_(pixels) {}
    Frame(Frame&& other) noexcept : palette(other.palette), api_(other.api_), pixels_(other.pixels_) {
        other.pixels_ = nullptr;
    }
    Frame& operator=(Frame&& other) noexcept;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame();

    explicit operator bool() const { return pixels_ != nullptr; }
    const uint32_t* rgb() const { return static_cast<const uint32_t*>(pixels_); }
    const uint8_t* indices() const { return static_cast<const uint8_t*>(pixels_); }
    // With palette indices: the 256 entries that go with this frame.
    const uint32_t* palette = nullptr;

private:
    const host::PluginApi* api_ = nullptr;
    void* pixels_ = nullptr;
};

class Animation {
public:
    Animation() = default;
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    ~Animation();

    // Loads the plug-in and opens path; false with error set when either fails.
    // indicesIfAny: palette indices where the frames have them, else pixels.
    bool Open(const std::string& pluginPath, const std::string& path, bool wantIndices, std::string& error,
              bool indicesIfAny = false);

    int32_t width = 0, height = 0, frameCount = 0, depth = 0;
    Frame Load(int32_t index);
    int32_t Delay(int32_t index) const;
    bool indices() const { return wantIndices_; }

private:
    host::FileHost host_{10};
    host::LoadedPlugin plugin_;
    YafaAnim* anim_ = nullptr;
    bool wantIndices_ = false;
};

}  // namespace yafa::tool

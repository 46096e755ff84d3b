// The tool as a host: yafa.zvp loaded at run time, driven through its nine
// entry points only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "diagnose/file_probe.h"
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

    // A refusal made from the file's header before the plug-in opens it, or empty.
    using Admission = std::function<std::string(const diagnose::Inspection&)>;

    // Looks at the file's header, asks admit, loads the plug-in and opens
    // path; false with error set when any of them refuses. indicesIfAny:
    // palette indices where the frames have them, else pixels.
    bool Open(const std::string& pluginPath, const std::string& path, bool wantIndices, std::string& error,
              const Admission& admit = nullptr, bool indicesIfAny = false);

    int32_t width = 0, height = 0, frameCount = 0, depth = 0;
    // A frame that fails is remembered for DamageWarning.
    Frame Load(int32_t index);
    int32_t Delay(int32_t index) const;
    bool indices() const { return wantIndices_; }
    // The plug-in's name for the format ("IFF YAFA").
    std::string FormatName() const;
    // The tool's own look at the file: sizes, frame storage, truncation.
    const diagnose::Inspection& inspection() const { return look_; }

    // One line naming the frames among exported that lie past the end of the
    // file or failed to decode so far, with what became of them
    // (failedOutcome: "left out", "shown black"); empty when there are none.
    std::string DamageWarning(const std::vector<int32_t>& exported, const std::string& failedOutcome) const;

private:
    host::FileHost host_{10};
    host::LoadedPlugin plugin_;
    YafaAnim* anim_ = nullptr;
    bool wantIndices_ = false;
    std::string path_;
    diagnose::Inspection look_;
    std::set<int32_t> failed_;
};

// Reads standard input whole into memory, at most limit bytes, and serves it
// to the plug-in and the probe under the name returned ("standard input").
// Fails with a one-line message when it is empty or larger than limit.
std::string ServeStandardInput(uint64_t limit);

// The one input of a command that reads one animation: the name the plug-in
// opens it by, and the bytes of it held in memory (standard input, read
// whole), which count against the memory limit.
struct CommandInput {
    std::string path;
    uint64_t bytesInMemory = 0;
};
CommandInput TakeInput(const std::string& file, uint64_t limit);

}  // namespace yafa::tool

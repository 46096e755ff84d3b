// Loads yafa.zvp at run time and resolves its nine entry points by name,
// as Zelvano does.
#pragma once

#include <string>
#include <vector>

#include "yafa/zvp.h"

namespace yafa::host {

struct PluginApi {
    InitPluginFn InitPlugin = nullptr;
    ClosePluginFn ClosePlugin = nullptr;
    GetAnimFormatFn GetAnimFormat = nullptr;
    GetExtensionsFn GetExtensions = nullptr;
    OpenAnimFn OpenAnim = nullptr;
    LoadFrameFn LoadFrame = nullptr;
    FreeFrameFn FreeFrame = nullptr;
    GetFrameDelayFn GetFrameDelay = nullptr;
    CloseAnimFn CloseAnim = nullptr;
};

class LoadedPlugin {
public:
    LoadedPlugin() = default;
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;
    // ClosePlugin comes last, after InitPlugin, before the library is unloaded.
    ~LoadedPlugin();

    // False with error set when the library cannot be loaded or lacks an entry point.
    bool Load(const std::string& path);
    // InitPlugin through the loaded library; ClosePlugin then follows on unloading.
    int32_t Init(PluginInfo* info, const HostServices* services);
    const PluginApi& api() const { return api_; }
    const std::string& error() const { return error_; }

private:
    void* library_ = nullptr;
    bool initialised_ = false;
    PluginApi api_;
    std::string error_;
};

// Where yafa.zvp is looked for, in order: next to the running executable,
// in lib/yafa/ of the prefix the executable is installed in (its directory's
// parent), and the file named by the YAFA_PLUGIN environment variable.
std::vector<std::string> PluginSearchPath();
// The first of those that exists; the first of them when none does.
std::string DefaultPluginPath();

// The "$VER: ..." tag in a library file, empty when there is none.
std::string ReadVersionTag(const std::string& path);

}  // namespace yafa::host

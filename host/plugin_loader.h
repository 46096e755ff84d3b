// Loads yafa.zvp at run time and resolves its nine entry points by name,
// as Zelvano does.
#pragma once

#include <string>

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
    ~LoadedPlugin();

    // False with error set when the library cannot be loaded or lacks an entry point.
    bool Load(const std::string& path);
    const PluginApi& api() const { return api_; }
    const std::string& error() const { return error_; }

private:
    void* library_ = nullptr;
    PluginApi api_;
    std::string error_;
};

// yafa.zvp next to the running executable.
std::string DefaultPluginPath();

}  // namespace yafa::host

#include "host/plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace yafa::host {
namespace {

template <typename Fn>
bool Resolve(void* library, const char* name, Fn& fn, std::string& error) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    if (fn == nullptr) error = std::string("the plug-in has no entry point ") + name;
    return fn != nullptr;
}

}  // namespace

LoadedPlugin::~LoadedPlugin() {
    if (library_ != nullptr) dlclose(library_);
}

bool LoadedPlugin::Load(const std::string& path) {
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* why = dlerror();
        error_ = "cannot load the plug-in " + path + (why ? std::string(": ") + why : std::string());
        return false;
    }
    return Resolve(library_, "InitPlugin", api_.InitPlugin, error_) &&
           Resolve(library_, "ClosePlugin", api_.ClosePlugin, error_) &&
           Resolve(library_, "GetAnimFormat", api_.GetAnimFormat, error_) &&
           Resolve(library_, "GetExtensions", api_.GetExtensions, error_) &&
           Resolve(library_, "OpenAnim", api_.OpenAnim, error_) &&
           Resolve(library_, "LoadFrame", api_.LoadFrame, error_) &&
           Resolve(library_, "FreeFrame", api_.FreeFrame, error_) &&
           Resolve(library_, "GetFrameDelay", api_.GetFrameDelay, error_) &&
           Resolve(library_, "CloseAnim", api_.CloseAnim, error_);
}

std::string DefaultPluginPath() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "yafa.zvp";
    std::string path(self, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "yafa.zvp";
}

}  // namespace yafa::host

/*
 * Finds the plug-in file, binds its entry points and ties its shutdown to the lifetime of a
 * LoadedPlugin. Load has to succeed before Init or any pointer in api() is used, and those
 * pointers die with the object. The search functions only produce paths, and the version tag is
 * read from the file's bytes without loading it.
 */
#include "host/plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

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
    // A plug-in that was loaded but never passed through Init is unloaded without this call.
    if (initialised_) api_.ClosePlugin();
    if (library_ != nullptr) dlclose(library_);
}

bool LoadedPlugin::Load(const std::string& path) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the plug-in's symbols from libraries loaded later.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* why = dlerror();
        error_ = "cannot load the plug-in " + path + (why ? std::string(": ") + why : std::string());
        return false;
    }
    // The chain stops at the first missing name, so error_ names that one. The library stays open
    // until the destructor.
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

int32_t LoadedPlugin::Init(PluginInfo* info, const HostServices* services) {
    // Set before the call, so ClosePlugin follows whatever InitPlugin returns.
    initialised_ = true;
    return api_.InitPlugin(info, services);
}

std::vector<std::string> PluginSearchPath() {
    std::vector<std::string> places;
    char self[PATH_MAX];
    // readlink adds no terminator, so the length comes from n; on failure both executable-based
    // places are left out.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        // An executable /opt/x/bin/tool gives /opt/x/bin/yafa.zvp, then /opt/x/lib/yafa/yafa.zvp.
        const std::filesystem::path dir = std::filesystem::path(std::string(self, size_t(n))).parent_path();
        places.push_back((dir / "yafa.zvp").string());
        places.push_back((dir.parent_path() / "lib" / "yafa" / "yafa.zvp").string());
    }
    if (const char* env = std::getenv("YAFA_PLUGIN"); env != nullptr && *env != '\0') places.push_back(env);
    return places;
}

std::string DefaultPluginPath() {
    const std::vector<std::string> places = PluginSearchPath();
    for (const std::string& p : places) {
        // With an error code, a path that cannot be examined counts as absent instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return places.empty() ? "yafa.zvp" : places.front();
}

std::string ReadVersionTag(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves bytes empty and so ends as "no tag".
    const size_t at = bytes.find("$VER: ");
    if (at == std::string::npos) return "";
    // The tag ends at its string's zero byte, or at the end of the file if none follows.
    const size_t end = bytes.find('\0', at);
    return bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace yafa::host

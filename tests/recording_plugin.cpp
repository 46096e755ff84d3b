// A stand-in plug-in that writes each entry point it is called through, and
// its own unloading, to the file named by YAFA_RECORDING_LOG: the order a
// host drives a plug-in in, seen from the plug-in's side.
#include <cstdio>
#include <cstdlib>

#include "yafa/zvp.h"

namespace {

void Record(const char* what) {
    const char* path = std::getenv("YAFA_RECORDING_LOG");
    if (path == nullptr) return;
    if (std::FILE* log = std::fopen(path, "a")) {
        std::fprintf(log, "%s\n", what);
        std::fclose(log);
    }
}

[[gnu::destructor]] void Unloaded() { Record("unloaded"); }

}  // namespace

extern "C" {
YAFA_EXPORT int32_t InitPlugin(PluginInfo*, const HostServices*) {
    Record("InitPlugin");
    return 1;
}
YAFA_EXPORT void ClosePlugin(void) { Record("ClosePlugin"); }
YAFA_EXPORT const char* GetAnimFormat(void) { return "YAFA"; }
YAFA_EXPORT int32_t GetExtensions(int32_t) { return 0; }
// Refuses every file, as the plug-in does with a damaged one.
YAFA_EXPORT YafaAnim* OpenAnim(const char*, OpenAnimControl*) {
    Record("OpenAnim");
    return nullptr;
}
YAFA_EXPORT void* LoadFrame(YafaAnim*, int32_t, LoadFrameControl*) { return nullptr; }
YAFA_EXPORT void FreeFrame(void*) {}
YAFA_EXPORT int32_t GetFrameDelay(YafaAnim*, int32_t) { return 0; }
YAFA_EXPORT void CloseAnim(YafaAnim*) {}
}

#include "plugin/plugin_info.h"

#include <atomic>

namespace yafa {
namespace {

// Read from the record on entry to InitPlugin; only InitPlugin uses them.
std::atomic<int32_t> gHostVersion{0};
std::atomic<int32_t> gHostRevision{0};

}  // namespace

// Tools look for this tag in library files; nothing in the plug-in reads it.
[[gnu::used]] extern const char kVersionTag[] = "$VER: yafa.zvp 1.2 (18.05.23) [macOS]";

void FillPluginInfo(PluginInfo& info) {
    gHostVersion = info.hostVersion;
    gHostRevision = info.hostRevision;
    info.capabilities = kPluginCapabilities;
    info.version = 1;
    info.revision = 2;
    info.hostVersion = 5;
    info.hostRevision = 0;
    info.name = kFormatName;
    info.moduleName = "yafa";
    info.author = "The YAFA loader developers";
    info.description = "Enables Zelvano to load YAFA anims";
    info.licence = "Free to use, copy and change; no warranty";
    info.url = "https://yafa-loader.example.org";
    info.date = "18.05.23";
    info.reserved12 = 0;
    info.reserved13 = 0;
}

bool HostTakesFileTypes() { return gHostVersion > 5 || (gHostVersion == 5 && gHostRevision >= 3); }

}  // namespace yafa

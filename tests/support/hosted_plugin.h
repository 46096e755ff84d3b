// yafa.zvp loaded with dlopen and initialised over ordinary files, as the
// tool hosts it (host version 10); ClosePlugin follows when it goes.
#pragma once

#include "host/file_host.h"
#include "host/plugin_loader.h"

namespace yafa::test {

struct HostedPlugin {
    // False, with plugin.error() set when loading failed, unless the plug-in
    // is loaded and InitPlugin returned 1.
    bool Start() {
        info.hostVersion = 10;
        return plugin.Load(YAFA_PLUGIN_PATH) && plugin.Init(&info, fileHost.services()) == 1;
    }
    const host::PluginApi& api() const { return plugin.api(); }

    host::FileHost fileHost{10};
    host::LoadedPlugin plugin;
    PluginInfo info{};
};

}  // namespace yafa::test

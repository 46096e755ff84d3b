// The nine entry points the host resolves by name. OpenAnim, LoadFrame and
// GetFrameDelay live with the container code; they are declared in the
// public header with default visibility like these.
#include "plugin/allocator.h"
#include "plugin/host_services.h"
#include "plugin/plugin_info.h"
#include "yafa/zvp.h"

extern "C" {

// Without a record there is nothing to fill and no host version to judge
// by: the table is kept all the same, and no file type is declared.
int32_t InitPlugin(PluginInfo* info, const HostServices* services) {
    if (info != nullptr) yafa::FillPluginInfo(*info);
    if (services == nullptr) return 1;
    yafa::SetHost(services);
    if (info != nullptr && yafa::HostTakesFileTypes() && services->pluginServices != nullptr &&
        services->pluginServices->declareFileType != nullptr) {
        services->pluginServices->declareFileType(info, 1, yafa::kFileTypeName, nullptr, yafa::kExtension, 0, 0);
    }
    return 1;
}

void ClosePlugin(void) {}

const char* GetAnimFormat(void) { return yafa::kFormatName; }

int32_t GetExtensions(int32_t capability) {
    return capability == yafa::kCapabilityExtensions ? yafa::kExtensionsAnswer : 0;
}

void FreeFrame(void* pixels) { yafa::Release(pixels); }

}  // extern "C"

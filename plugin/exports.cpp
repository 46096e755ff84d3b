// The nine entry points the host resolves by name. OpenAnim, LoadFrame and
// GetFrameDelay live with the container code; they are declared in the
// public header with default visibility like these.
#include <cstddef>

#include "plugin/allocator.h"
#include "plugin/host_services.h"
#include "plugin/plugin_info.h"
#include "yafa/zvp.h"

// The byte offsets that the public header states for the 64-bit layout.
static_assert(sizeof(void*) != 8 || (offsetof(OpenAnimControl, frameCount) == 12 &&
                                     offsetof(OpenAnimControl, openTagValue1) == 24 &&
                                     offsetof(OpenAnimControl, requestFlags) == 32 &&
                                     offsetof(OpenAnimControl, depth) == 44 &&
                                     offsetof(OpenAnimControl, openTagValue6) == 56 && sizeof(OpenAnimControl) == 64));
static_assert(sizeof(void*) != 8 || (offsetof(LoadFrameControl, requestFlags) == 28 &&
                                     offsetof(LoadFrameControl, palette) == 32 &&
                                     offsetof(LoadFrameControl, depth) == 44 && sizeof(LoadFrameControl) == 48));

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

// What InitPlugin writes into the host's registration record.
#pragma once

#include "yafa/zvp.h"

namespace yafa {

inline constexpr int32_t kPluginCapabilities = 0x00020008;
inline constexpr int32_t kCapabilityExtensions = 8;
inline constexpr int32_t kExtensionsAnswer = 4;
inline constexpr const char* kFormatName = "YAFA";
inline constexpr const char* kFileTypeName = "IFF YAFA";
inline constexpr const char* kExtension = "yafa";

// Fills fields 0 to 13 and remembers the host's version and revision.
void FillPluginInfo(PluginInfo& info);
// True when the host is recent enough to be told about the file type.
bool HostTakesFileTypes();

}  // namespace yafa

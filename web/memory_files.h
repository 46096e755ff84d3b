// The web build's host: files are byte blocks that the page handed over, and
// the plug-in reaches them by name through the usual host table.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "yafa/zvp.h"

namespace yafa::web {

// The table InitPlugin receives; its files are the ones added below.
const HostServices* MemoryHostServices();

// Makes bytes readable under name until RemoveFile; the bytes are not copied.
void AddFile(const std::string& name, std::span<const uint8_t> bytes);
void RemoveFile(const std::string& name);

}  // namespace yafa::web

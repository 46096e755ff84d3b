// libyafa's host table: every handle's file is a MemoryFile over its own
// bytes, reached through the open's tag value instead of a table of names.
#pragma once

#include <cstdint>
#include <span>

#include "yafa/zvp.h"

namespace yafa::embed {

// Tag value 1 of an open (the control record's word 6) points at one of these.
struct MemorySource {
    std::span<const uint8_t> bytes;
};

// The host table that opens MemorySource files. A plain open by name finds
// nothing: there are no named files.
const HostServices* MemorySourceServices();

}  // namespace yafa::embed

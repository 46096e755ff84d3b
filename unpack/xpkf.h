// XPKF container: a header naming one packer, then stored and packed chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/xpkf_format.h"
#include "plugin/allocator.h"
#include "plugin/host_services.h"

namespace yafa {

class FormatObserver;

// Reads a container from file, positioned just after its "XPKF" tag. On
// success frameData holds the unpacked bytes (none when the end chunk comes
// first) and length their count. input holds each packed chunk while it is
// decoded. Both blocks are the caller's working blocks: whatever memory they
// hold is used again, and they keep it. On failure length is left untouched,
// and so is frameData when the packer id is refused.
// observer, when not null, is told of the header, each chunk and each decoder's report.
bool UnpackXpkf(HostFile& file, Block& frameData, Block& input, uint32_t& length, FormatObserver* observer = nullptr);

}  // namespace yafa

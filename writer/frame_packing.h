// How a frame lies in the BODY: stored, an S404 chunk, or an XPKF container
// packed with FAST, NUKE or RAKE; or the smallest of these.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pack/xpkf_pack.h"

namespace yafa::writer {

enum class Packing { Stored, S404, Fast, Nuke, Rake, Smallest };

// By name: stored, s404, fast, nuke, rake or smallest.
bool ParsePacking(const std::string& name, Packing& packing);
const char* PackingName(Packing packing);

// The container settings of FAST, NUKE or RAKE (FAST for any other kind).
XpkfPackOptions XpkfOptionsFor(Packing packing);

// The frame's bytes as they go into the BODY. A stored frame must not begin
// with "XPKF" or "S404", which would mark it packed: such a frame goes into
// an XPKF container instead.
std::vector<uint8_t> PackFrame(std::span<const uint8_t> frame, Packing packing);

}  // namespace yafa::writer

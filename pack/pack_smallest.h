// Frames packed as the BODY stores them, by one packer or by whichever of
// them gives the fewest bytes: what `yafa create --pack` writes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace yafa {

enum class FramePacker { Stored, S404, Fast, Nuke, Rake, Smallest };

// The packer by its name: stored, s404, fast, nuke, rake or smallest.
bool ParseFramePacker(std::string_view name, FramePacker& packer);
const char* FramePackerName(FramePacker packer);

// The frame as it lies in the BODY: stored, an S404 frame, or an XPKF
// container of FAST, NUKE or RAKE chunks. A frame that cannot lie stored
// (fewer than 4 bytes, or beginning with "XPKF" or "S404", which the
// decoder would take for a packed frame) comes back in an XPKF container of
// stored chunks when Stored is asked for. An S404 frame needs the file's
// frame table (PROF) for its size.
std::vector<uint8_t> PackFrame(std::span<const uint8_t> frame, FramePacker packer);

// The smallest of the frame stored (where it may be) and packed by each of
// S404, FAST, NUKE and RAKE that can win: a frame of 16 KB or more is first
// packed by each on an eighth of it, and only those within 2% of the best
// there pack it whole. On photographs, cartoons and the sample that keeps
// within 0.3% of the smallest (0.04% in all) and takes a third to half the
// time of trying every packer.
std::vector<uint8_t> PackSmallest(std::span<const uint8_t> frame);

}  // namespace yafa

// A strict reading of a YAFA file's layout, written apart from the plug-in
// and the writer: every size, count and length field against the bytes it
// describes, complete end chunks, and FAST, NUKE and RAKE streams whose decoders,
// reading as the format describes, stay inside their chunk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace yafa::test {

// One line per departure from the layout, each with its byte offset; none
// for a file that keeps to it.
std::vector<std::string> LayoutDepartures(std::span<const uint8_t> file);

}  // namespace yafa::test

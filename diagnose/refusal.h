// The words for why the plug-in refuses a file, the same in the tool,
// libyafa, the web page and every host: a file that is no animation at all
// (empty, or an image of another format) is called what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "container/open_anim.h"
#include "diagnose/file_probe.h"

namespace yafa::diagnose {

// How many of a file's first bytes tell what another kind of file is.
inline constexpr size_t kSignatureBytes = 12;

// What a file that is no YAFA animation is, by its first bytes ("a PNG
// image"); empty when it is none of those known.
std::string OtherKind(std::span<const uint8_t> head);

// The one line that says why the plug-in refused path, a file of fileSize
// bytes that begins with head (its first kSignatureBytes, or all of a
// shorter file).
std::string RefusalLine(const std::string& path, const OpenResult& result, std::span<const uint8_t> head,
                        uint64_t fileSize);
// The line to show when the plug-in refused to open the file.
std::string OpenFailure(const std::string& path, const Inspection& look);

// A tag's four characters, '?' for those that cannot be printed.
std::string PrintableTag(const uint8_t tag[4]);

}  // namespace yafa::diagnose

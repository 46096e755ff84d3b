// The bytes of a file for yafa_open_path: mapped when it is an ordinary
// file, read otherwise (a pipe, a character device).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace yafa::embed {

struct FileBytes {
    std::span<const uint8_t> bytes;
    std::shared_ptr<const void> owner;  // unmaps or frees them
};

// False, with why set, when the file cannot be read or is larger than the
// plug-in can address (2 GiB less one byte: its positions are 32-bit).
bool ReadFileBytes(const char* path, FileBytes& out, std::string& why);

}  // namespace yafa::embed

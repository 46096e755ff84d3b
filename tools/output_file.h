// Every file the export writes is opened here.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace yafa::tool {

// Writes size bytes as the whole of path; false with error set on failure.
bool WriteOutputFile(const std::string& path, const void* data, size_t size, std::string& error);

// A file written piece by piece: opened for writing, then closed with
// CloseOutputFile, which reports whether every piece reached it.
std::FILE* OpenOutputFile(const std::string& path, std::string& error);
bool CloseOutputFile(std::FILE* file, const std::string& path, std::string& error);

}  // namespace yafa::tool

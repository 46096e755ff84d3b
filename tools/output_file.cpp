#include "tools/output_file.h"

#include <cerrno>
#include <cstring>

namespace yafa::tool {

std::FILE* OpenOutputFile(const std::string& path, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) error = "cannot create " + path + ": " + std::strerror(errno);
    return f;
}

bool CloseOutputFile(std::FILE* file, const std::string& path, std::string& error) {
    const bool failed = std::ferror(file) != 0;
    const int saved = errno;
    if (std::fclose(file) != 0 || failed) {
        error = "cannot write " + path + ": " + std::strerror(failed ? saved : errno);
        return false;
    }
    return true;
}

bool WriteOutputFile(const std::string& path, const void* data, size_t size, std::string& error) {
    std::FILE* f = OpenOutputFile(path, error);
    if (f == nullptr) return false;
    std::fwrite(data, 1, size, f);
    return CloseOutputFile(f, path, error);
}

}  // namespace yafa::tool

// A directory of its own for a test, removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace yafa::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    // Writes bytes to name inside the directory and returns the full path.
    std::string Write(const std::string& name, std::span<const uint8_t> bytes) const;

private:
    std::filesystem::path path_;
};

}  // namespace yafa::test

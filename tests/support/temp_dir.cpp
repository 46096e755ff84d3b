/*
 * Makes a directory named from the process id and a counter, so that neither parallel test
 * processes nor several objects in one process share it, and deletes it with its contents on
 * destruction.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <atomic>
#include <fstream>

namespace yafa::test {

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("yafa-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // With an error_code, a failed removal is ignored and does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Write(const std::string& name, std::span<const uint8_t> bytes) const {
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file.string();
}

}  // namespace yafa::test

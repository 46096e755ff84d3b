// The output of yafa create: written to a temporary file beside it, renamed
// over it only when complete. A failure, or Ctrl-C, removes the temporary
// file and leaves any earlier file of that name as it was.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace yafa::tool {

class PendingOutput {
public:
    PendingOutput() = default;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput();

    // Creates the temporary file; false with error set when it cannot.
    bool Begin(const std::string& path, std::string& error);
    // The temporary file, complete once Write succeeded: for reading back.
    const std::string& temporaryPath() const { return temp_; }
    bool Write(std::span<const uint8_t> bytes, std::string& error);
    // Renames the temporary file to the output.
    bool Commit(std::string& error);

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
};

}  // namespace yafa::tool

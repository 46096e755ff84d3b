#pragma once

#include <string>
#include <vector>

namespace yafa::test {

struct CommandResult {
    int status = -1;  // exit status, or -1 when the command did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell expansion of them), capturing both streams.
CommandResult RunCommand(const std::vector<std::string>& args);

}  // namespace yafa::test

#pragma once

#include <string>

namespace yafa::tool {

struct Options {
    std::string file;
    std::string output;
    std::string frames;
    std::string pluginPath;
    bool json = false;
    bool indices = false;
};

// Prints "yafa: why" on stderr and exits with status 1.
[[noreturn]] void Fail(const std::string& why);

int RunInfo(const Options& options);
int RunExport(const Options& options);

}  // namespace yafa::tool

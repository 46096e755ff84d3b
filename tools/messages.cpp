// The tool's messages on stderr: one line each, never on a progress bar's line.
#include <cstdio>

#include "tools/commands.h"
#include "tools/progress.h"

namespace yafa::tool {

void Complain(const std::string& why) {
    EndProgressLine();
    std::fprintf(stderr, "yafa: %s\n", why.c_str());
}

void Fail(const std::string& why) { throw ExitRequest{kExitRefused, why}; }

void FailUsage(const std::string& why) { throw ExitRequest{kExitUsage, why}; }

int PrintFailure(const ExitRequest& failure) {
    Complain(failure.line);
    return failure.status;
}

void Warn(const std::string& what) {
    EndProgressLine();
    std::fprintf(stderr, "yafa: warning: %s\n", what.c_str());
}

}  // namespace yafa::tool

#pragma once

#include <string>

namespace yafa::tool {

// A progress bar on stderr, drawn only when stderr is a terminal.
class Progress {
public:
    Progress(std::string label, int total);
    ~Progress();
    void Step(int done);

private:
    std::string label_;
    int total_;
    bool shown_;
};

}  // namespace yafa::tool

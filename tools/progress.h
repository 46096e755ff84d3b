#pragma once

#include <string>

namespace yafa::tool {

// A progress bar on stderr, drawn only when stderr is a terminal.
class Progress {
public:
    Progress(std::string label, int total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Step(int done);

private:
    std::string label_;
    int total_;
    bool shown_;
};

// Ends the bar's line, if one is drawn, so that a message starts a line of its own.
void EndProgressLine();

}  // namespace yafa::tool

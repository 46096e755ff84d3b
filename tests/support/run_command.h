#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace yafa::test {

class TempDir;

struct CommandResult {
    int status = -1;  // exit status, or -1 when the command did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
    long maxRssKb = 0;  // its own peak resident memory, from RunMeasured
};

// A program started with arguments (no shell expansion of them), standard
// input read from input, both output streams captured.
class Process {
public:
    explicit Process(const std::vector<std::string>& args, const std::string& input = "");
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end and collects what it wrote.
    CommandResult Wait();

private:
    std::unique_ptr<TempDir> dir_;
    pid_t pid_ = -1;
};

// Runs a program to its end: Process(args, input).Wait().
CommandResult RunCommand(const std::vector<std::string>& args, const std::string& input = "");

// The same through GNU time, for the program's own peak memory: a process
// forked from this one would count this one's pages too. Status -1 when
// /usr/bin/time is missing.
CommandResult RunMeasured(const std::vector<std::string>& args, const std::string& input = "");

}  // namespace yafa::test

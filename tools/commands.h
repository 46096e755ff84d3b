#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/create.h"

namespace yafa::tool {

// How yafa ends; the README and --help list them too.
enum ExitStatus : int {
    kExitOk = 0,
    kExitRefused = 1,  // the input, the output or the limits refused the job; nothing was written
    kExitUsage = 2,    // the command line itself is wrong
    kExitDamaged = 3,  // done, but some frames were cut short or could not be decoded (named in a warning)
};

// Total pixels an export may produce, and the memory it may hold at once.
constexpr uint64_t kDefaultLimitPixels = uint64_t{4} << 30;
constexpr uint64_t kDefaultLimitMemory = uint64_t{2} << 30;
// yafa create holds every frame at once, by its nature: a few hundred
// frames of a screen's size come to some gigabytes.
constexpr uint64_t kDefaultCreateMemory = uint64_t{4} << 30;

struct Options {
    std::string file;                // the input; "-" for standard input
    std::vector<std::string> files;  // info: every input named
    std::string output;              // "-" for standard output
    std::string format;              // gif, webp or png; empty: from the output's name
    std::string frames;
    std::string pluginPath;
    bool json = false;
    bool indices = false;
    int loop = 0;         // animated output: times played, 0 for ever
    bool dither = false;  // GIF frames of more than 256 colours
    int jobs = 1;         // export: frames encoded at once
    uint64_t limitPixels = kDefaultLimitPixels;
    uint64_t limitMemory = kDefaultLimitMemory;
    uint64_t createLimitMemory = kDefaultCreateMemory;
    double zoom = 0;      // play: screen pixels per pixel, 0 to fit the screen
    int quitAfterMs = 0;  // play: close after this long, 0 never
    CreateOptions create;  // create: the options of that command alone
};

// How every command fails: thrown with the one line that says why and the
// exit status. main catches it once the stack has unwound, so unfinished
// outputs are removed and the plug-in is closed, and only then ends any
// progress bar's line and prints "yafa: line" on stderr.
struct ExitRequest {
    int status;
    std::string line;
};

// Ends the command with status 1 and "yafa: why" on stderr.
[[noreturn]] void Fail(const std::string& why);
// The same for a wrong command line: exit status 2.
[[noreturn]] void FailUsage(const std::string& why);
// What main does with a failure: the progress line ended, the line printed.
int PrintFailure(const ExitRequest& failure);
// Prints "yafa: why" on stderr and goes on.
void Complain(const std::string& why);
// Prints "yafa: warning: what" on stderr, on a line of its own.
void Warn(const std::string& what);

int RunInfo(const Options& options);
int RunExport(const Options& options);
int RunPlay(const Options& options);
int RunCheck(const Options& options);

}  // namespace yafa::tool

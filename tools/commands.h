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
    int loop = 0;         // animated output: times played, 0 for ever
    bool dither = false;  // GIF frames of more than 256 colours
    int zoom = 0;         // play: screen pixels per pixel, 0 to fit the screen
    int quitAfterMs = 0;  // play: close after this long, 0 never
    int jobs = 1;         // export: frames encoded at once
};

// Prints "yafa: why" on stderr and exits with status 1.
[[noreturn]] void Fail(const std::string& why);

int RunInfo(const Options& options);
int RunExport(const Options& options);
int RunPlay(const Options& options);

}  // namespace yafa::tool

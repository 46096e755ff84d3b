// yafa create INPUT... -o OUT.yafa: a YAFA animation from GIF, WebP, PNG
// frames or another YAFA file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yafa::tool {

struct CreateOptions {
    std::vector<std::string> inputs;  // files or directories of PNG frames, "-" for standard input
    std::string output;
    std::string pluginPath;           // the yafa.zvp that reads YAFA inputs and verifies the output
    std::string colors = "auto";      // auto, 2..256, ham6, ham8, rgb15, rgb24
    std::string mode;                 // planar or chunky; empty: planar, chunky for 15- and 24-bit
    std::string delta = "auto";       // auto, none, 1, 2, 4
    std::string pack = "smallest";    // stored, s404, fast, nuke, rake, smallest
    std::string delay;                // ms for every frame, or empty
    std::string delays;               // ms per frame, comma-separated, or empty
    std::string effort;               // HAM: 1..9; empty: 5
    std::string background = "black"; // under transparent pixels: a name or #RRGGBB
    std::string gifDelays = "browser"; // browser: delays of 0 and 1 cs play at 100 ms; exact: as stored
    uint64_t limitPixels = 0;         // most pixels the job may make or decode (set from the command line)
    uint64_t limitMemory = 0;         // most memory the job may hold at once
    int jobs = 0;                     // threads that encode and pack; 0: one per core
    bool dither = false;
    bool exact = false;
    bool fit = false;
    bool verify = true;
};

// Exit status: 0; 1 after one line on stderr saying why (nothing written);
// 2 for a wrong option value; 3 when frames of a damaged input were lost
// (named in a warning).
int RunCreate(const CreateOptions& options);

}  // namespace yafa::tool

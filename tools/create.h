// yafa create INPUT... -o OUT.yafa: a YAFA animation from GIF, WebP, PNG
// frames or another YAFA file.
#pragma once

#include <string>
#include <vector>

namespace yafa::tool {

struct CreateOptions {
    std::vector<std::string> inputs;  // files or directories of PNG frames, in order
    std::string output;
    std::string pluginPath;           // the yafa.zvp that reads YAFA inputs and verifies the output
    std::string colors = "auto";      // auto, 2..256, ham6, ham8, rgb15, rgb24
    std::string mode;                 // planar or chunky; empty: planar, chunky for 15- and 24-bit
    std::string delta = "auto";       // auto, none, 1, 2, 4
    std::string pack = "smallest";    // stored, s404, fast, nuke, rake, smallest
    std::string delay;                // ms for every frame, or empty
    std::string delays;               // ms per frame, comma-separated, or empty
    std::string effort;               // HAM: 1..9; empty: 5
    int jobs = 0;                     // threads that encode and pack; 0: one per core
    bool dither = false;
    bool exact = false;
    bool fit = false;
    bool verify = true;
};

// Exit status: 0, or 1 after one line on stderr saying why.
int RunCreate(const CreateOptions& options);

}  // namespace yafa::tool

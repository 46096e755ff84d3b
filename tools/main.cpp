// yafa: inspect, export and play YAFA animations through the yafa.zvp plug-in.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_loader.h"
#include "tools/commands.h"

namespace {

void Usage() {
    std::fputs(
        "usage:\n"
        "  yafa info FILE [--json]\n"
        "  yafa export FILE -o DIR [--indices] [--frames LIST] [-j N]\n"
        "  yafa export FILE -o OUT.webp|OUT.gif [--frames LIST] [--loop N] [--dither] [-j N]\n"
        "  yafa play FILE [--zoom N]\n"
        "options:\n"
        "  --plugin PATH   use this yafa.zvp instead of the one next to yafa\n"
        "  --frames LIST   frames to export in this order, e.g. 5,2,9 or 0-9\n"
        "  --indices       palette-index PNGs with the frame's palette\n"
        "  --loop N        the animated file plays N times; 0, the default, for ever\n"
        "  --dither        GIF: dither frames of more than 256 colours\n"
        "  --zoom N        play: N screen pixels per pixel (default: fit the screen)\n"
        "  --quit-after MS play: close the window after MS milliseconds\n"
        "  -j, --jobs N    export: encode N frames at once (default: one per core)\n"
        "play keys: space pause, left/right one frame, + and - zoom, q quit\n",
        stderr);
}

int Number(const std::string& name, const std::string& text, int low, int high) {
    const auto bad = [&] {
        yafa::tool::Fail(name + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not '" + text + "'");
    };
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) bad();
    const int n = std::stoi(text);
    if (n < low || n > high) bad();
    return n;
}

// The cores this process may run on (taskset and cgroups' cpusets narrow them).
int CoresAvailable() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace yafa::tool;
    Options options;
    options.pluginPath = yafa::host::DefaultPluginPath();
    options.jobs = CoresAvailable();
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) Fail(std::string(name) + " needs a value");
            return argv[++i];
        };
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--indices") {
            options.indices = true;
        } else if (arg == "-o" || arg == "--output") {
            options.output = value("-o");
        } else if (arg == "--frames") {
            options.frames = value("--frames");
        } else if (arg == "--loop") {
            options.loop = Number("--loop", value("--loop"), 0, 65535);
        } else if (arg == "--dither") {
            options.dither = true;
        } else if (arg == "--zoom") {
            options.zoom = Number("--zoom", value("--zoom"), 1, 32);
        } else if (arg == "--quit-after") {
            options.quitAfterMs = Number("--quit-after", value("--quit-after"), 1, 86400000);
        } else if (arg == "-j" || arg == "--jobs") {
            options.jobs = Number("--jobs", value("--jobs"), 1, 1024);
        } else if (arg == "--plugin") {
            options.pluginPath = value("--plugin");
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            Fail("unknown option " + arg + " (see yafa --help)");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        Usage();
        return 1;
    }
    options.file = positional[1];
    if (positional[0] == "info") return RunInfo(options);
    if (positional[0] == "export") return RunExport(options);
    if (positional[0] == "play") return RunPlay(options);
    Fail("unknown command " + positional[0] + " (see yafa --help)");
}

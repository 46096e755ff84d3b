// yafa: inspect and export YAFA animations through the yafa.zvp plug-in.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/plugin_loader.h"
#include "tools/commands.h"

namespace {

void Usage() {
    std::fputs(
        "usage:\n"
        "  yafa info FILE [--json]\n"
        "  yafa export FILE -o DIR [--indices] [--frames LIST]\n"
        "options:\n"
        "  --plugin PATH   use this yafa.zvp instead of the one next to yafa\n"
        "  --frames LIST   frames to export in this order, e.g. 5,2,9 or 0-9\n"
        "  --indices       palette-index PNGs with the frame's palette\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace yafa::tool;
    Options options;
    options.pluginPath = yafa::host::DefaultPluginPath();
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
    Fail("unknown command " + positional[0] + " (see yafa --help)");
}

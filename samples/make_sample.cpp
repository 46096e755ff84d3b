// Writes the project's sample animation: yafa-sample OUT.yafa [--pack KIND]
// with KIND one of stored (the default), s404, fast, nuke, rake or mixed.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "samples/sample_animation.h"

// Exit codes are 0 after writing the file or printing the help, 2 for a bad command line and 1
// when the file cannot be written.
int main(int argc, char** argv) {
    using namespace yafa::samples;
    CLI::App app("yafa-sample: writes the project's sample animation, 24 frames of 160 x 120.", "yafa-sample");
    std::string out, pack = "stored";
    app.add_option("OUT", out, "the YAFA file to write")->required();
    app.add_option("--pack", pack, "how the frames are packed")
        ->check(CLI::IsMember({"stored", "s404", "fast", "nuke", "rake", "mixed"}));
    // CallForHelp derives from ParseError, so its handler has to come first.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "yafa-sample: %s (see yafa-sample --help)\n", e.what());
        return 2;
    }
    Packing packing = Packing::Stored;
    // The result can be ignored: IsMember has already limited pack to names that ParsePacking
    // knows.
    ParsePacking(pack, packing);
    const auto bytes = MakeSampleAnimation(packing);
    FILE* f = std::fopen(out.c_str(), "wb");
    // fclose is part of the test because buffered bytes may reach the disk, and fail to, only
    // there.
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "yafa-sample: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

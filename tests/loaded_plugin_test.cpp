// yafa.zvp as a host sees it: loaded at run time, reached only by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "host/file_host.h"
#include "host/plugin_loader.h"
#include "samples/sample_animation.h"
#include "support/hosted_plugin.h"
#include "support/plugin_fixture.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/yafa_tool.h"

namespace yafa::test {
namespace {

// Checks the built plug-in binary from outside: its exported symbols, its behaviour when driven
// through the host's function table, and the order of its life-cycle calls. The first test reads
// the library file without loading it. The second loads it and plays a generated sample, comparing
// frames with the pixels the sample generator gives. The third swaps in a recording plug-in that
// logs each call to a file named by an environment variable, and compares that log for the loader
// in this process and for the command-line tool in a child process.
TEST(LoadedPlugin, ExportsExactlyTheNineEntryPoints) {
    const std::string symbols = RunCommand({"nm", "-D", "--defined-only", YAFA_PLUGIN_PATH}).out;
    std::set<std::string> exported;
    size_t pos = 0;
    while (pos < symbols.size()) {
        const size_t end = symbols.find('\n', pos);
        // When the last line has no newline, end is npos and the huge length is clamped by substr
        // to the rest of the text.
        const std::string line = symbols.substr(pos, end - pos);
        pos = end == std::string::npos ? symbols.size() : end + 1;
        // The symbol name is the last field of an nm line, after the address and type letter.
        const size_t space = line.rfind(' ');
        // Sanitizer builds add their own runtime hooks; ours are what counts.
        if (space != std::string::npos && line.find("__") == std::string::npos) exported.insert(line.substr(space + 1));
    }
    const std::set<std::string> nine = {"InitPlugin",    "ClosePlugin", "GetAnimFormat", "GetExtensions", "OpenAnim",
                                        "LoadFrame",     "FreeFrame",   "GetFrameDelay", "CloseAnim"};
    // Two passes are needed: this one rejects extra exports, letting linker-made names through by
    // prefix, and the next one finds missing entry points.
    for (const std::string& name : exported) {
        EXPECT_TRUE(nine.count(name) || name.rfind("_init", 0) == 0 || name.rfind("_fini", 0) == 0 ||
                    name.rfind("_edata", 0) == 0 || name.rfind("_end", 0) == 0 || name.rfind("__bss", 0) == 0)
            << "exported: " << name;
    }
    for (const std::string& name : nine) EXPECT_TRUE(exported.count(name)) << "missing: " << name;

    std::ifstream lib(YAFA_PLUGIN_PATH, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(lib)), std::istreambuf_iterator<char>());
    // The version text must match byte for byte, so a change to it in the plug-in has to be
    // repeated here.
    EXPECT_NE(bytes.find("$VER: yafa.zvp 1.2 (18.05.23) [macOS]"), std::string::npos);
}

TEST(LoadedPlugin, PlaysTheSampleThroughTheHostTable) {
    TempDir dir;
    const std::string path = dir.Write("sample.yafa", samples::MakeSampleAnimation());
    HostedPlugin hosted;
    ASSERT_TRUE(hosted.Start()) << hosted.plugin.error() << " (or InitPlugin did not return 1)";
    const host::PluginApi& api = hosted.api();
    EXPECT_STREQ(api.GetAnimFormat(), "YAFA");

    OpenAnimControl control{};
    YafaAnim* anim = api.OpenAnim(path.c_str(), &control);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(control.width, samples::kSampleWidth);
    EXPECT_EQ(control.height, samples::kSampleHeight);
    EXPECT_EQ(control.frameCount, samples::kSampleFrames);
    EXPECT_EQ(control.depth, samples::kSampleDepth);
    const auto palette = samples::SamplePalette();
    // The order mixes steps forward, a jump to 23, steps back to 10 and 0, and a jump to 11, so a
    // frame must come out right whichever one was loaded before it.
    for (int n : {0, 1, 2, 3, 23, 10, 0, 11}) {
        LoadFrameControl lf{};
        auto* pixels = static_cast<uint32_t*>(api.LoadFrame(anim, n, &lf));
        ASSERT_NE(pixels, nullptr);
        // The pixels are copied out first because the comparison runs after FreeFrame has released
        // the buffer.
        const std::vector<uint32_t> got(pixels, pixels + samples::kSampleWidth * samples::kSampleHeight);
        api.FreeFrame(pixels);
        EXPECT_EQ(got, Expand(samples::SampleFramePixels(n), palette)) << n;
    }
    EXPECT_EQ(api.GetFrameDelay(anim, 0), 1000);
    EXPECT_EQ(api.GetFrameDelay(anim, 12), 80);
    api.CloseAnim(anim);
    EXPECT_EQ(host::FileHost::openFiles(), 0);

    // A refused file is closed again by OpenAnim itself.
    const std::string other = dir.Write("other.iff", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'});
    // The 12 bytes are a complete FORM whose size of 4 covers just the type ILBM, so the type is
    // what differs from a YAFA file.
    EXPECT_EQ(api.OpenAnim(other.c_str(), &control), nullptr);
    EXPECT_EQ(host::FileHost::openFiles(), 0);
    api.ClosePlugin();
}

// ClosePlugin comes last, after InitPlugin and before the library is
// unloaded: through the loader, and through the tool when the plug-in
// refuses a file.
TEST(LoadedPlugin, ClosePluginComesBeforeUnloading) {
    const TempDir dir;
    const std::string log = (dir.path() / "calls").string();
    setenv("YAFA_RECORDING_LOG", log.c_str(), 1);
    {
        // Loaded but never initialised, so leaving this scope must log "unloaded" alone, the first
        // line expected below.
        host::LoadedPlugin never;
        ASSERT_TRUE(never.Load(YAFA_RECORDING_PLUGIN_PATH)) << never.error();
    }
    {
        host::LoadedPlugin plugin;
        ASSERT_TRUE(plugin.Load(YAFA_RECORDING_PLUGIN_PATH)) << plugin.error();
        host::FileHost fileHost(10);
        PluginInfo info{};
        EXPECT_EQ(plugin.Init(&info, fileHost.services()), 1);
    }
    // Both scopes have ended by now, so the unloading of each plug-in is already in the log.
    unsetenv("YAFA_RECORDING_LOG");
    EXPECT_EQ(ReadFileBytes(log), "unloaded\nInitPlugin\nClosePlugin\nunloaded\n") << "not closed unless initialised";

    const std::string toolLog = (dir.path() / "tool-calls").string();
    const std::string sample = dir.Write("sample.yafa", samples::MakeSampleAnimation());
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", sample},
                                                 {"export", sample, "-o", (dir.path() / "out.gif").string()}}) {
        // Records pile up across loads, as the log above shows, so each command starts with a
        // fresh file.
        std::remove(toolLog.c_str());
        std::vector<std::string> command = {"env", "YAFA_RECORDING_LOG=" + toolLog, YAFA_TOOL_PATH,
                                            "--plugin", YAFA_RECORDING_PLUGIN_PATH};
        command.insert(command.end(), args.begin(), args.end());
        const CommandResult r = RunCommand(command);
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
        // There is no CloseAnim because OpenAnim gave no animation to close, yet ClosePlugin must
        // still run on this error path.
        EXPECT_EQ(ReadFileBytes(toolLog), "InitPlugin\nOpenAnim\nClosePlugin\nunloaded\n") << args[0];
    }
}

}  // namespace
}  // namespace yafa::test

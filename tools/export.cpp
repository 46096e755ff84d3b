// yafa export: one PNG per frame into a directory, one PNG of one frame, or
// one animated WebP or GIF, through LoadFrame on one open handle.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tools/animated_export.h"
#include "tools/commands.h"
#include "tools/file_probe.h"
#include "tools/frame_list.h"
#include "tools/limits.h"
#include "tools/output_file.h"
#include "tools/plugin_session.h"
#include "tools/png_writer.h"
#include "tools/progress.h"

namespace yafa::tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKnownOutputs =
    "yafa writes .gif, .webp, .png (one frame) or a directory of PNG frames (a path without an extension, or "
    "ending in /)";

std::string FrameFileName(const std::string& dir, int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", index);
    return (fs::path(dir) / name).string();
}

OutputFormat FormatNamed(const std::string& name) {
    if (name == "gif") return OutputFormat::kGif;
    if (name == "webp") return OutputFormat::kWebp;
    return OutputFormat::kPng;
}

// The format the command line asks for: --format, else the output's name.
OutputFormat ChosenFormat(const Options& options) {
    const std::string& out = options.output;
    if (out == "-") {
        if (options.format.empty()) FailUsage("-o - writes to standard output and needs --format gif, webp or png");
        return FormatNamed(options.format);
    }
    struct stat st {};
    const bool isDir = stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (isDir || out.back() == '/') {
        if (!options.format.empty() && options.format != "png") {
            FailUsage(out + " is a directory: it takes PNG frames, not --format " + options.format);
        }
        return OutputFormat::kPngDirectory;
    }
    if (!options.format.empty()) return FormatNamed(options.format);
    std::string ext = fs::path(out).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".webp") return OutputFormat::kWebp;
    if (ext == ".gif") return OutputFormat::kGif;
    if (ext == ".png") return OutputFormat::kPng;
    if (ext.empty()) return OutputFormat::kPngDirectory;
    FailUsage("cannot tell the format of " + out + " from its extension: " + kKnownOutputs + "; or give --format");
}

bool WritePng(std::FILE* out, const Animation& anim, const Frame& frame, std::string& error) {
    return anim.indices() && frame.palette != nullptr
               ? WriteIndexedPng(out, frame.indices(), frame.palette, uint32_t(anim.width), uint32_t(anim.height),
                                 error)
               : WriteRgbPng(out, frame.rgb(), uint32_t(anim.width), uint32_t(anim.height), error);
}

// Each frame a PNG of its own, each written whole or not at all. A frame
// that fails is left out and named at the end; the others are still written.
void ExportPngDirectory(Animation& anim, const std::vector<int32_t>& frames, const Options& options) {
    Progress progress("exporting", int(frames.size()));
    int done = 0;
    for (int32_t index : frames) {
        const Frame frame = anim.Load(index);
        if (frame) {
            OutputFile out;
            std::string error;
            const std::string path = FrameFileName(options.output, index);
            if (!out.Open(path, error)) Fail(error);
            if (!WritePng(out.stream(), anim, frame, error)) Fail("cannot write " + path + ": " + error);
            if (!out.Commit(error)) Fail(error);
        }
        progress.Step(++done);
    }
}

}  // namespace

int RunExport(const Options& options) {
    if (options.output.empty()) Fail("export needs an output: -o DIR, -o OUT.png, -o OUT.webp, -o OUT.gif or -o -");
    const OutputFormat format = ChosenFormat(options);
    if (options.indices && format != OutputFormat::kPngDirectory && format != OutputFormat::kPng) {
        FailUsage("--indices is for PNG output");
    }
    const std::string input = options.file == "-" ? ServeStandardInput(options.limitMemory) : options.file;
    const uint64_t inputInMemory = options.file == "-" ? host::FileHost::MemoryFile(input)->size() : 0;

    // Frames and limits come from the header alone: a refusal comes before
    // the plug-in allocates or decodes anything.
    std::vector<int32_t> frames;
    const auto admit = [&](const Inspection& look) {
        std::string error;
        const auto list = ParseFrameList(options.frames, int32_t(look.frameCount), error);
        if (!list) return error;
        frames = *list;
        if (format == OutputFormat::kPng && frames.size() != 1) {
            return "a PNG file holds one frame, and " + std::to_string(frames.size()) +
                   " are chosen: pick one with --frames N, or write a directory of frames";
        }
        return CheckLimits(look, frames.size(), format, options, inputInMemory);
    };
    Animation anim;
    std::string error;
    if (!anim.Open(options.pluginPath, input, options.indices, error, admit)) Fail(error);
    if (anim.width <= 0 || anim.height <= 0) Fail(input + " has no pixels to export (" + std::to_string(anim.width) +
                                                  " x " + std::to_string(anim.height) + ")");
    if (frames.empty()) {
        // The header looked odd to the tool but the plug-in took it.
        const auto list = ParseFrameList(options.frames, anim.frameCount, error);
        if (!list) Fail(error);
        frames = *list;
    }

    if (format == OutputFormat::kPngDirectory) {
        if (!PrepareOutputDirectory(options.output, error)) Fail(error);
        ExportPngDirectory(anim, frames, options);
        const std::string warning = anim.DamageWarning(frames, "left out");
        if (warning.empty()) return kExitOk;
        Warn(warning);
        return kExitDamaged;
    }

    OutputFile out;
    if (!out.Open(options.output, error)) Fail(error);
    if (format == OutputFormat::kPng) {
        const Frame frame = anim.Load(frames.front());
        if (!frame) Fail(DescribeFrameFailure(input, anim.inspection(), frames));
        if (!WritePng(out.stream(), anim, frame, error)) Fail("cannot write " + options.output + ": " + error);
    } else if (format == OutputFormat::kWebp) {
        ExportWebp(anim, frames, options, out);
    } else {
        ExportGif(anim, frames, options, out);
    }
    if (!out.Commit(error)) Fail(error);
    const std::string warning = anim.DamageWarning(frames, "shown black");
    if (warning.empty()) return kExitOk;
    Warn(warning);
    return kExitDamaged;
}

}  // namespace yafa::tool

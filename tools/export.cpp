// yafa export: one PNG per frame into a directory, or one animated WebP or
// GIF, through LoadFrame on one open handle.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/animated_export.h"
#include "tools/commands.h"
#include "tools/frame_list.h"
#include "tools/file_probe.h"
#include "tools/plugin_session.h"
#include "tools/png_writer.h"
#include "tools/progress.h"

namespace yafa::tool {
namespace {

std::string FrameFileName(const std::string& dir, int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", index);
    return (std::filesystem::path(dir) / name).string();
}

enum class Output { kDirectory, kWebp, kGif };

Output OutputKind(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".webp") return Output::kWebp;
    if (ext == ".gif") return Output::kGif;
    return Output::kDirectory;
}

}  // namespace

int RunExport(const Options& options) {
    if (options.output.empty()) Fail("export needs an output: -o DIR, -o OUT.webp or -o OUT.gif");
    const Output kind = OutputKind(options.output);
    if (kind != Output::kDirectory && options.indices) Fail("--indices is for PNG frames in a directory");
    Animation anim;
    std::string error;
    if (!anim.Open(options.pluginPath, options.file, options.indices, error)) Fail(error);
    if (anim.width <= 0 || anim.height <= 0) Fail(options.file + " has no pixels to export (" +
                                                  std::to_string(anim.width) + " x " + std::to_string(anim.height) + ")");
    const auto frames = ParseFrameList(options.frames, anim.frameCount, error);
    if (!frames) Fail(error);
    if (kind == Output::kWebp) {
        ExportWebp(anim, *frames, options);
        return 0;
    }
    if (kind == Output::kGif) {
        ExportGif(anim, *frames, options);
        return 0;
    }

    std::error_code ec;
    std::filesystem::create_directories(options.output, ec);
    if (!std::filesystem::is_directory(options.output, ec)) Fail("cannot create the directory " + options.output);

    // A frame that fails is named at the end; the others are still written.
    std::vector<int32_t> failed;
    Progress progress("exporting", int(frames->size()));
    int done = 0;
    for (int32_t index : *frames) {
        const Frame frame = anim.Load(index);
        if (!frame) {
            failed.push_back(index);
        } else {
            const std::string path = FrameFileName(options.output, index);
            const bool ok = anim.indices() && frame.palette != nullptr
                                ? WriteIndexedPng(path, frame.indices(), frame.palette, uint32_t(anim.width),
                                                  uint32_t(anim.height), error)
                                : WriteRgbPng(path, frame.rgb(), uint32_t(anim.width), uint32_t(anim.height), error);
            if (!ok) Fail(error);
        }
        progress.Step(++done);
    }
    if (!failed.empty()) Fail(DescribeFrameFailure(options.file, failed));
    return 0;
}

}  // namespace yafa::tool

// yafa export: one PNG per frame into a directory, or one animated WebP or
// GIF, through LoadFrame on one open handle.
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/animated_export.h"
#include "tools/commands.h"
#include "tools/file_probe.h"
#include "tools/frame_list.h"
#include "tools/ordered_tasks.h"
#include "tools/output_file.h"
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

// One frame on its way to a PNG file: its pixels copied out of the plug-in's
// buffers, which the next LoadFrame may reuse.
struct PngJob {
    std::string path;
    std::vector<uint32_t> rgb;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;  // 256 entries with indices
};

struct EncodedPng {
    std::string path;
    std::vector<uint8_t> bytes;
    std::string error;
};

EncodedPng EncodePng(const PngJob& job, uint32_t width, uint32_t height, bool asStored) {
    EncodedPng out{job.path, {}, {}};
    if (job.indices.empty()) {
        EncodeRgbPng(job.rgb.data(), width, height, out.bytes, out.error);
    } else if (asStored) {
        EncodeIndexedPng(job.indices.data(), job.palette.data(), 256, width, height, out.bytes, out.error);
    } else {
        EncodeCompactPalettePng(job.indices.data(), job.palette.data(), width, height, out.bytes, out.error);
    }
    return out;
}

void ExportPngs(Animation& anim, const std::vector<int32_t>& frames, const Options& options) {
    std::error_code ec;
    std::filesystem::create_directories(options.output, ec);
    if (!std::filesystem::is_directory(options.output, ec)) Fail("cannot create the directory " + options.output);

    const auto width = uint32_t(anim.width), height = uint32_t(anim.height);
    const size_t pixels = size_t(width) * height;
    const bool asStored = options.indices;
    WorkerPool pool(options.jobs);
    OrderedTasks<EncodedPng> tasks(pool, size_t(2 * pool.jobs()));
    // A frame that fails is named at the end; the others are still written.
    std::vector<int32_t> failed;
    Progress progress("exporting", int(frames.size()));
    int done = 0;
    const auto writeOldest = [&] {
        const EncodedPng png = tasks.TakeOldest();
        std::string error = png.error;
        if (!error.empty() || !WriteOutputFile(png.path, png.bytes.data(), png.bytes.size(), error)) Fail(error);
        progress.Step(++done);
    };
    for (int32_t index : frames) {
        const Frame frame = anim.Load(index);
        if (!frame) {
            failed.push_back(index);
            progress.Step(++done);
            continue;
        }
        auto job = std::make_shared<PngJob>();
        job->path = FrameFileName(options.output, index);
        if (anim.indices() && frame.palette != nullptr) {
            job->indices.assign(frame.indices(), frame.indices() + pixels);
            job->palette.assign(frame.palette, frame.palette + 256);
        } else {
            job->rgb.assign(frame.rgb(), frame.rgb() + pixels);
        }
        tasks.Submit([job, width, height, asStored] { return EncodePng(*job, width, height, asStored); });
        while (tasks.full()) writeOldest();
    }
    while (!tasks.empty()) writeOldest();
    if (!failed.empty()) Fail(DescribeFrameFailure(options.file, failed));
}

}  // namespace

int RunExport(const Options& options) {
    // Frame buffers of a megabyte or more come and go with every frame: kept
    // by the allocator for the next frame rather than handed back to the
    // system and faulted in again, on every thread.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    if (options.output.empty()) Fail("export needs an output: -o DIR, -o OUT.webp or -o OUT.gif");
    const Output kind = OutputKind(options.output);
    if (kind != Output::kDirectory && options.indices) Fail("--indices is for PNG frames in a directory");
    Animation anim;
    std::string error;
    // PNG frames of palette content are palette images; --indices insists on them.
    const bool paletteImages = kind == Output::kDirectory;
    if (!anim.Open(options.pluginPath, options.file, paletteImages, error, !options.indices)) Fail(error);
    if (anim.width <= 0 || anim.height <= 0) Fail(options.file + " has no pixels to export (" +
                                                  std::to_string(anim.width) + " x " + std::to_string(anim.height) + ")");
    const auto frames = ParseFrameList(options.frames, anim.frameCount, error);
    if (!frames) Fail(error);
    if (kind == Output::kWebp) {
        ExportWebp(anim, *frames, options);
    } else if (kind == Output::kGif) {
        ExportGif(anim, *frames, options);
    } else {
        ExportPngs(anim, *frames, options);
    }
    return 0;
}

}  // namespace yafa::tool

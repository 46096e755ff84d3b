// yafa export: one PNG per frame into a directory, one PNG of one frame, or
// one animated WebP or GIF, through LoadFrame on one open handle.
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diagnose/frame_failure.h"
#include "imageio/ordered_tasks.h"
#include "imageio/png_writer.h"
#include "tools/animated_export.h"
#include "tools/commands.h"
#include "tools/frame_list.h"
#include "tools/limits.h"
#include "tools/output_file.h"
#include "tools/plugin_session.h"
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

PngJob CopyFrame(const Animation& anim, const Frame& frame, std::string path) {
    const size_t pixels = size_t(anim.width) * size_t(anim.height);
    PngJob job;
    job.path = std::move(path);
    if (anim.indices() && frame.palette != nullptr) {
        job.indices.assign(frame.indices(), frame.indices() + pixels);
        job.palette.assign(frame.palette, frame.palette + 256);
    } else {
        job.rgb.assign(frame.rgb(), frame.rgb() + pixels);
    }
    return job;
}

EncodedPng EncodePng(const PngJob& job, uint32_t width, uint32_t height, bool asStored) {
    EncodedPng out{job.path, {}, {}};
    if (job.indices.empty()) {
        imageio::EncodeRgbPng(job.rgb.data(), width, height, out.bytes, out.error);
    } else if (asStored) {
        imageio::EncodeIndexedPng(job.indices.data(), job.palette.data(), 256, width, height, out.bytes, out.error);
    } else {
        imageio::EncodeCompactPalettePng(job.indices.data(), job.palette.data(), width, height, out.bytes, out.error);
    }
    if (!out.error.empty()) out.error = "cannot write " + job.path + ": " + out.error;
    return out;
}

// Each frame a PNG of its own, encoded on options.jobs threads and written
// in order, each whole or not at all. A frame that fails is left out and
// named at the end; the others are still written.
void ExportPngDirectory(Animation& anim, const std::vector<int32_t>& frames, const Options& options) {
    const auto width = uint32_t(anim.width), height = uint32_t(anim.height);
    const bool asStored = options.indices;
    imageio::WorkerPool pool(options.jobs);
    imageio::OrderedTasks<EncodedPng> tasks(pool, size_t(2 * pool.jobs()));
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
            progress.Step(++done);
            continue;
        }
        auto job = std::make_shared<PngJob>(CopyFrame(anim, frame, FrameFileName(options.output, index)));
        tasks.Submit([job, width, height, asStored] { return EncodePng(*job, width, height, asStored); });
        while (tasks.full()) writeOldest();
    }
    while (!tasks.empty()) writeOldest();
}

}  // namespace

int RunExport(const Options& options) {
    // Frame buffers of a megabyte or more come and go with every frame: kept
    // by the allocator for the next frame rather than handed back to the
    // system and faulted in again, on every thread.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    if (options.output.empty()) Fail("export needs an output: -o DIR, -o OUT.png, -o OUT.webp, -o OUT.gif or -o -");
    const OutputFormat format = ChosenFormat(options);
    if (options.indices && format != OutputFormat::kPngDirectory && format != OutputFormat::kPng) {
        FailUsage("--indices is for PNG output");
    }
    const CommandInput in = TakeInput(options.file, options.limitMemory);

    // Frames and limits come from the header alone: a refusal comes before
    // the plug-in allocates or decodes anything.
    std::vector<int32_t> frames;
    const auto admit = [&](const diagnose::Inspection& look) {
        std::string error;
        const auto list = ParseFrameList(options.frames, int32_t(look.frameCount), error);
        if (!list) return error;
        frames = *list;
        if (format == OutputFormat::kPng && frames.size() != 1) {
            return "a PNG file holds one frame, and " + std::to_string(frames.size()) +
                   " are chosen: pick one with --frames N, or write a directory of frames";
        }
        return CheckLimits(look, frames.size(), format, options, in.bytesInMemory);
    };
    Animation anim;
    std::string error;
    // PNG frames of palette content are palette images; --indices insists on them.
    const bool paletteImages = format == OutputFormat::kPngDirectory || format == OutputFormat::kPng;
    if (!anim.Open(options.pluginPath, in.path, paletteImages, error, admit, !options.indices)) Fail(error);
    if (anim.width <= 0 || anim.height <= 0) Fail(in.path + " has no pixels to export (" + std::to_string(anim.width) +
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
        if (!frame) Fail(diagnose::DescribeFrameFailure(in.path, anim.inspection(), frames));
        const EncodedPng png = EncodePng(CopyFrame(anim, frame, options.output), uint32_t(anim.width),
                                         uint32_t(anim.height), options.indices);
        if (!png.error.empty()) Fail(png.error);
        if (std::fwrite(png.bytes.data(), 1, png.bytes.size(), out.stream()) != png.bytes.size()) {
            Fail("cannot write " + options.output + ": " + std::strerror(errno));
        }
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

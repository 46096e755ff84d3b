// yafa info: each animation's size, frames, timing and how each frame is stored.
#include <cstdio>
#include <string>

#include "diagnose/frame_failure.h"
#include "tools/commands.h"
#include "tools/json_text.h"
#include "tools/limits.h"
#include "tools/plugin_session.h"

namespace yafa::tool {
namespace {

// Only "XPKF" frames carry the packer in the label: kind "XPKF" with packer "SQSH" gives "XPKF
// SQSH". The JSON output bypasses this and writes kind and packer as separate keys.
std::string StorageName(const diagnose::FrameStorage& s) { return s.kind == "XPKF" ? "XPKF " + s.packer : s.kind; }

// What Describe hands to RunInfo. A non-empty error means the animation did not open, and then
// text is not printed; damaged still comes with a full text.
struct Report {
    std::string text;
    std::string error;     // why the file was refused
    bool damaged = false;  // frames lie past the end of the file
};

// Opens input but reports under name, since the two differ for standard input. The text form ends
// with a newline while the JSON form does not, so RunInfo can put commas and brackets around it.
Report Describe(const std::string& name, const std::string& input, const Options& options) {
    Animation anim;
    Report report;
    if (!anim.Open(options.pluginPath, input, false, report.error)) return report;
    const diagnose::Inspection& look = anim.inspection();
    uint64_t packed = 0, unpacked = 0;
    // These totals run over the inspection's own list, not over anim.frameCount as the rows below
    // do.
    for (const diagnose::FrameStorage& s : look.frames) {
        packed += s.packedSize;
        unpacked += s.unpackedSize;
    }
    // Guards the index: a frame the inspection has no entry for gets a default FrameStorage
    // instead of a read past the vector's end.
    auto storage = [&](int32_t i) {
        return size_t(i) < look.frames.size() ? look.frames[size_t(i)] : diagnose::FrameStorage{};
    };
    int64_t duration = 0;
    std::vector<int32_t> cut;
    for (int32_t i = 0; i < anim.frameCount; ++i) {
        // A negative delay adds nothing to the playing time, though both outputs still show it as
        // it is: delays 100, -1, 50 sum to 150.
        duration += std::max(0, anim.Delay(i));
        if (storage(i).pastEnd) cut.push_back(i);
    }
    // Cut frames do not end the report. They bring a warning here, a mark on each such frame and,
    // through RunInfo, another exit status.
    report.damaged = !cut.empty();
    if (report.damaged) {
        Warn((cut.size() == 1 ? "frame " : "frames ") + diagnose::FrameRanges(cut) + " of " + name +
             (cut.size() == 1 ? " lies" : " lie") + " past its end (the file has " + std::to_string(look.fileSize) +
             " bytes)");
    }

    if (options.json) {
        std::string delays, frames;
        for (int32_t i = 0; i < anim.frameCount; ++i) {
            const diagnose::FrameStorage s = storage(i);
            const std::string sep = i ? "," : "";
            delays += sep + std::to_string(anim.Delay(i));
            frames += sep + "{\"index\":" + std::to_string(i) + ",\"delay\":" + std::to_string(anim.Delay(i)) +
                      ",\"storage\":" + JsonString(s.kind) +
                      (s.packer.empty() ? "" : ",\"packer\":" + JsonString(s.packer)) +
                      ",\"offset\":" + std::to_string(s.offset) + ",\"packedSize\":" + std::to_string(s.packedSize) +
                      ",\"unpackedSize\":" + std::to_string(s.unpackedSize) +
                      ",\"pastEnd\":" + (s.pastEnd ? "true" : "false") + "}";
        }
        report.text = "{\"file\":" + JsonString(name) + ",\"format\":" + JsonString(anim.FormatName()) +
                      ",\"fileSize\":" + std::to_string(look.fileSize) + ",\"width\":" + std::to_string(anim.width) +
                      ",\"height\":" + std::to_string(anim.height) + ",\"frameCount\":" +
                      std::to_string(anim.frameCount) + ",\"depth\":" + std::to_string(anim.depth) +
                      ",\"duration\":" + std::to_string(duration) + ",\"truncated\":" +
                      (report.damaged ? "true" : "false") + ",\"delays\":[" + delays + "],\"frames\":[" + frames +
                      "],\"totalPackedSize\":" + std::to_string(packed) +
                      ",\"totalUnpackedSize\":" + std::to_string(unpacked) + "}";
        return report;
    }
    char line[160];
    std::snprintf(line, sizeof line,
                  "width:   %d\nheight:  %d\nframes:  %d\ndepth:   %d\nformat:  %s\nsize:    %llu bytes\n"
                  "plays:   %lld ms\n\n",
                  anim.width, anim.height, anim.frameCount, anim.depth, anim.FormatName().c_str(),
                  static_cast<unsigned long long>(look.fileSize), static_cast<long long>(duration));
    // The name is joined as a string, outside the fixed buffer, because a path may be longer than
    // line can hold.
    report.text = "file:    " + name + "\n" + line;
    // The widths 6, 9, 10, 10, 10 are repeated in the row and total formats below; change all
    // three together or the columns no longer line up.
    std::snprintf(line, sizeof line, "%6s %9s  %-10s %10s %10s\n", "frame", "delay ms", "storage", "packed",
                  "unpacked");
    report.text += line;
    for (int32_t i = 0; i < anim.frameCount; ++i) {
        const diagnose::FrameStorage s = storage(i);
        std::snprintf(line, sizeof line, "%6d %9d  %-10s %10llu %10llu%s\n", i, anim.Delay(i), StorageName(s).c_str(),
                      static_cast<unsigned long long>(s.packedSize), static_cast<unsigned long long>(s.unpackedSize),
                      s.pastEnd ? "  past the end of the file" : "");
        report.text += line;
    }
    std::snprintf(line, sizeof line, "%6s %9s  %-10s %10llu %10llu\n", "total", "", "",
                  static_cast<unsigned long long>(packed), static_cast<unsigned long long>(unpacked));
    report.text += line;
    return report;
}

}  // namespace

// Every file is described, or its refusal printed, in the order given; a
// refusal of any makes the status 1.
int RunInfo(const Options& options) {
    const std::vector<std::string> files = options.files.empty() ? std::vector<std::string>{options.file} : options.files;
    // Brackets depend on how many files were asked for, not on how many open, so the shape of the
    // output is known beforehand: two files, both refused, still give "[]".
    const bool array = options.json && files.size() > 1;
    bool damaged = false, refused = false, first = true;
    if (array) std::fputs("[", stdout);
    for (const std::string& name : files) {
        const std::string input = name == "-" ? ServeStandardInput(options.limitMemory) : name;
        const Report report = Describe(name, input, options);
        if (!report.error.empty()) {
            // Pushes out the reports printed so far, so that they come before the complaint when
            // both streams end up in the same place.
            std::fflush(stdout);
            Complain(report.error);
            refused = true;
            continue;
        }
        damaged = damaged || report.damaged;
        // The separator goes before a report, and first changes only once one is printed. With
        // three files of which the first is refused, the JSON is "[", the second, ",", the third,
        // "]", with no stray comma.
        std::fputs(((first ? "" : options.json ? "," : "\n") + report.text).c_str(), stdout);
        first = false;
    }
    // A single JSON object gets its closing newline here, but only if it was printed; text reports
    // already end with one.
    std::fputs(array ? "]\n" : options.json && !first ? "\n" : "", stdout);
    // A refusal outranks damage when a run has both.
    return refused ? kExitRefused : damaged ? kExitDamaged : kExitOk;
}

}  // namespace yafa::tool

// yafa check: each file read strictly, every departure from the layout on a
// line of its own with its byte offset.
#include <cstdio>
#include <string>

#include "tools/commands.h"
#include "tools/format_check.h"
#include "tools/json_text.h"
#include "tools/plugin_session.h"

namespace yafa::tool {
namespace {

// Refusal is tested before departure, so a file with both kinds of finding is named refused, the
// same order of precedence as RunCheck's exit status.
const char* StatusName(const CheckResult& r) { return r.refused() ? "refused" : r.departs() ? "departs" : "ok"; }

// Findings come first and the verdict last, each line starting with the file's name so that the
// output of several files can be told apart.
std::string Text(const std::string& name, const CheckResult& r) {
    std::string out;
    for (const Finding& f : r.findings) {
        out += name + ": byte " + std::to_string(f.offset) + ": " +
               (f.severity == Severity::kRefusal ? "refused: " : "") + f.text + "\n";
    }
    const std::string shape = std::to_string(r.width) + " x " + std::to_string(r.height) + ", " +
                              std::to_string(r.frameCount) + (r.frameCount == 1 ? " frame" : " frames");
    // A refused file gets no shape in its verdict, while the JSON form gives its width, height and
    // frame count whatever the status.
    if (r.refused()) return out + name + ": refused by the plug-in\n";
    if (r.departs()) {
        return out + name + ": departs from the layout in " + std::to_string(r.findings.size()) +
               (r.findings.size() == 1 ? " place" : " places") + " (" + shape + "); the plug-in plays it\n";
    }
    return out + name + ": keeps to the layout (" + shape + ")\n";
}

std::string Json(const std::string& name, const CheckResult& r) {
    std::string findings;
    for (const Finding& f : r.findings) {
        // The comma goes before each finding but the first, which is recognised by the string
        // still being empty.
        findings += std::string(findings.empty() ? "" : ",") + "{\"offset\":" + std::to_string(f.offset) +
                    ",\"kind\":\"" + (f.severity == Severity::kRefusal ? "refusal" : "departure") +
                    "\",\"text\":" + JsonString(f.text) + "}";
    }
    return "{\"file\":" + JsonString(name) + ",\"status\":\"" + StatusName(r) +
           "\",\"width\":" + std::to_string(r.width) + ",\"height\":" + std::to_string(r.height) +
           ",\"frameCount\":" + std::to_string(r.frameCount) + ",\"findings\":[" + findings + "]}";
}

}  // namespace

// Each file's findings and verdict in the order given; the status is the
// worst of them: 1 when the plug-in refuses any, 3 when any departs.
int RunCheck(const Options& options) {
    // Brackets appear only for two or more files; a single file gives a bare object, so a reader
    // of the JSON has to accept both shapes.
    const bool array = options.json && options.files.size() > 1;
    bool refused = false, departs = false;
    std::string out = array ? "[" : "";
    for (size_t i = 0; i < options.files.size(); ++i) {
        const std::string& name = options.files[i];
        // The report keeps the name as typed, "-" included, while CheckFile gets the name under
        // which the standard input is served.
        const std::string input = name == "-" ? ServeStandardInput(options.limitMemory) : name;
        const CheckResult r = CheckFile(input);
        // Both flags only ever go from false to true, so a later good file cannot hide an earlier
        // bad one.
        refused = refused || r.refused();
        departs = departs || r.departs();
        if (options.json && i > 0) out += ",";
        out += options.json ? Json(name, r) : Text(name, r);
    }
    // Text ends its own lines, so only JSON needs a closing newline here.
    out += array ? "]\n" : options.json ? "\n" : "";
    std::fputs(out.c_str(), stdout);
    // With one file refused and another departing the status is kExitRefused.
    return refused ? kExitRefused : departs ? kExitDamaged : kExitOk;
}

}  // namespace yafa::tool

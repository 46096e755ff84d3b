/*
 * Turns the inputs of a create job into one list of frames, in two passes over the same plan.
 * ReadInputs orders and expands the names, measures one input after another into a Planned, checks
 * the sums against the limits, and only then decodes, so an oversized job is refused before its
 * pictures are made. GIF, WebP and PNG bytes pass through Contents, while YAFA inputs go by path
 * to the reading side. Frames, notes and source colours gather in one InputFrames, and an
 * InputRefused from either pass ends in Fail.
 */
#include "tools/create_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "format/yafa_format.h"
#include "host/file_host.h"
#include "tools/commands.h"
#include "tools/limits.h"
#include "tools/plugin_session.h"
#include "tools/probe_file.h"
#include "tools/progress.h"

namespace yafa::tool {
namespace {

namespace fs = std::filesystem;

// Told from content alone: a GIF named x.png is read as a GIF, even when PngFilesIn picked it by
// its extension. Measure refuses Unknown, so the later switches do not meet it.
enum class Kind { Unknown, Gif, Webp, Png, Yafa };

constexpr uint64_t kMostFrames = 65535;

Kind Sniff(std::span<const uint8_t> head) {
    // The length is checked first, so a head shorter than the tag is no match. strlen serves
    // because no tag holds a zero byte. RIFF and FORM need a second tag at byte 8, since other
    // formats begin with the same four bytes.
    auto is = [&](size_t at, const char* tag) {
        const size_t n = std::strlen(tag);
        return head.size() >= at + n && std::memcmp(head.data() + at, tag, n) == 0;
    };
    if (is(0, "GIF87a") || is(0, "GIF89a")) return Kind::Gif;
    if (is(0, "RIFF") && is(8, "WEBP")) return Kind::Webp;
    if (is(0, "\x89PNG\r\n\x1a\n")) return Kind::Png;
    if (is(0, "FORM") && is(8, "YAFA")) return Kind::Yafa;
    return Kind::Unknown;
}

std::string Lower(std::string s) {
    // tolower is undefined for most negative values, which a plain char can hold, hence the
    // unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

// Walks both names together, digit runs as numbers and other characters singly. For frame2 and
// frame10 the runs are "2" and "10", and the shorter is the smaller number.
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            // Compare the numbers without their leading zeros, by length then digits.
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // At least one digit is left, so "000" compares as "0". The runs stay strings, so a
            // number too long for an integer type cannot overflow.
            const std::string x = a.substr(is, ie - is), y = b.substr(js, je - js);
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name is used up: frame goes before frame1. When both end together, as a01 and
    // a1 do, plain comparison decides, so different names never count as equal in a sort.
    return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
}

std::vector<std::string> PngFilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With ec given, a directory that cannot be opened yields an empty list instead of an
    // exception, and InputFiles then refuses it. Subdirectories are not entered.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file(ec) && Lower(entry.path().extension().string()) == ".png") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    for (std::string& name : names) name = (fs::path(dir) / name).string();
    return names;
}

namespace {

// One input as measured, before it is read.
struct Planned {
    std::string file;
    Kind kind = Kind::Unknown;
    InputShape shape;
    bool trueColour = false;  // a YAFA input of 15- or 24-bit colour
};

// The inputs as given, directories standing for their PNG files, in
// natural order of their names.
std::vector<std::string> InputFiles(const std::vector<std::string>& inputs) {
    std::vector<std::string> named = inputs;
    // Sorted before directories are expanded, so the files of one directory stay together: c.png
    // and b give b/1.png, b/2.png, c.png. A file given twice is kept twice.
    std::stable_sort(named.begin(), named.end(), NaturalLess);
    std::vector<std::string> files;
    for (const std::string& input : named) {
        std::error_code ec;
        if (input == "-" || !fs::is_directory(input, ec)) {
            files.push_back(input);
            continue;
        }
        const std::vector<std::string> pngs = PngFilesIn(input);
        if (pngs.empty()) Fail(input + " holds no PNG files");
        files.insert(files.end(), pngs.begin(), pngs.end());
    }
    if (std::count(files.begin(), files.end(), "-") > 1) FailUsage("standard input (-) can be read only once");
    return files;
}

// The whole of a file, or of standard input for "-", which is read once and
// kept in memory for the tool's life: its bytes are used where they lie.
struct Contents {
    std::vector<uint8_t> read;
    // Views read, or for "-" the memory that holds standard input; in the first case it must not
    // outlive this object.
    std::span<const uint8_t> bytes;

    Contents(const std::string& file, const CreateOptions& options) {
        if (file == "-") {
            bytes = *host::FileHost::MemoryFile(ServeStandardInput(options.limitMemory));
            return;
        }
        // Opened at its end, so that tellg gives the size before resize takes the memory.
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in) Fail("cannot open " + file + ": " + std::strerror(errno));
        // Held whole while it is read, as standard input is: within the memory limit.
        const std::streamoff size = in.tellg();
        if (size < 0) Fail("cannot read " + file + ": " + std::strerror(errno));
        if (uint64_t(size) > options.limitMemory) {
            Fail(file + " is " + std::to_string(size) + " bytes, more than the memory limit of " +
                 FormatAmount(options.limitMemory) + "; raise it with --limit-memory");
        }
        read.resize(size_t(size));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(read.data()), size);
        // A file that shrank since tellg gives fewer bytes and is refused, not padded with the
        // zeros resize put there.
        if (in.gcount() != size) Fail("cannot read " + file + ": " + std::strerror(errno));
        bytes = read;
    }
    // A copied span would still point into the vector of the original.
    Contents(const Contents&) = delete;
    Contents& operator=(const Contents&) = delete;
};

// Not for messages alone: Measure and ReadOne also pass this name as the path of a YAFA input, so
// it must stay the name standard input is served under.
std::string Shown(const std::string& file) { return file == "-" ? "standard input" : file; }

// The first bytes of a file, enough to tell its kind.
std::vector<uint8_t> Head(const std::string& file, const CreateOptions& options) {
    // Sniff looks no further than a four-byte tag at byte 8, and 8 + 4 = 12.
    constexpr size_t kHead = 12;
    if (file == "-") {
        const Contents whole(file, options);
        const std::span<const uint8_t> head = whole.bytes.first(std::min(kHead, whole.bytes.size()));
        return {head.begin(), head.end()};
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail("cannot open " + file + ": " + std::strerror(errno));
    std::vector<uint8_t> head(kHead);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // A file shorter than kHead is no error here; the head shrinks to what was read.
    head.resize(size_t(in.gcount()));
    return head;
}

Planned Measure(const std::string& file, const CreateOptions& options) {
    Planned p;
    p.file = file;
    const std::string name = Shown(file);
    // Must come before InspectFile: for "-", Head is what first has standard input read and
    // served.
    p.kind = Sniff(Head(file, options));
    if (p.kind == Kind::Unknown) Fail(name + " is not a GIF, WebP, PNG or YAFA file");
    if (p.kind == Kind::Yafa) {
        // Measured by the reading side from its header, never read whole
        // here; standard input is served to it under its name.
        const diagnose::Inspection look = InspectFile(name, false);
        // An unreadable header is not refused here: shape keeps its initial values, and ReadYafa
        // decides about the file later.
        if (look.readable) {
            p.shape = {look.width, look.height, look.frameCount, uint64_t(look.width) * look.height * look.frameCount};
            p.trueColour = (look.flags & YAFA_FLAG_HAM) == 0 && (look.depth == 15 || look.depth == 24);
        }
        return p;
    }
    // Released on return and loaded again by ReadOne, so the files of a long list are not all in
    // memory together.
    const Contents whole(file, options);
    switch (p.kind) {
        case Kind::Gif: p.shape = ProbeGif(name, whole.bytes); break;
        case Kind::Webp: p.shape = ProbeWebp(name, whole.bytes); break;
        default: p.shape = ProbePng(name, whole.bytes); break;
    }
    return p;
}

bool AsksTrueColour(const CreateOptions& options) { return options.colors == "rgb15" || options.colors == "rgb24"; }

// Every frame comes out at the first one's size (or is refused): the job
// holds that many pixels a frame, or more while a larger one is read.
void CheckLimits(const std::vector<Planned>& plan, const CreateOptions& options) {
    const Planned& first = plan.front();
    const uint64_t outputPixels = first.shape.width * first.shape.height;
    uint64_t frames = 0, pixels = 0, decoded = 0, largest = outputPixels;
    bool trueColour = AsksTrueColour(options);
    for (const Planned& p : plan) {
        // Smaller pictures count at the output size, larger ones at their own. After a first input
        // of 100 x 100, a frame of 50 x 50 counts 10000 pixels and one of 200 x 100 counts 20000.
        const uint64_t each = std::max(p.shape.width * p.shape.height, outputPixels);
        frames += p.shape.frames;
        pixels += p.shape.frames * each;  // sizes below 2^32 and frames below 2^31
        decoded += p.shape.decodedPixels;
        largest = std::max(largest, each);
        // Under auto, one true-colour YAFA input is enough; an explicit colors value decides
        // alone.
        trueColour = trueColour || (p.trueColour && options.colors == "auto");
    }
    if (frames > kMostFrames) {
        Fail("the inputs hold " + std::to_string(frames) + " frames, more than a YAFA file holds (65535)");
    }
    const std::string problem = CheckCreateLimits(frames, first.shape.width, first.shape.height, std::max(pixels, decoded),
                                                  largest, trueColour, options);
    if (!problem.empty()) Fail(problem);
}

void ReadOne(const Planned& p, const CreateOptions& options, const ReadSettings& settings, InputFrames& out,
             bool& firstYafa) {
    const std::string name = Shown(p.file);
    if (p.kind == Kind::Yafa) {
        encode::ColourKind kind = encode::ColourKind::Auto;
        std::string error;
        // Standard input is served to the plug-in under its name.
        if (!ReadYafa(options.pluginPath, name, out.frames, kind, error)) Fail(error);
        // Once two YAFA inputs differ, the result stays Auto: kinds A, B, B give A, then Auto,
        // then Auto again, because Auto does not equal B.
        out.sourceKind = firstYafa || out.sourceKind == kind ? kind : encode::ColourKind::Auto;
        firstYafa = false;
        return;
    }
    const Contents whole(p.file, options);
    switch (p.kind) {
        case Kind::Gif: ReadGif(name, whole.bytes, settings, out.frames, out.notes); break;
        case Kind::Webp: ReadWebp(name, whole.bytes, settings, out.frames, out.notes); break;
        default: ReadPng(name, whole.bytes, settings, out.frames, out.notes); break;
    }
}

}  // namespace

InputFrames ReadInputs(const CreateOptions& options, const ReadSettings& settings) {
    const std::vector<std::string> files = InputFiles(options.inputs);
    std::vector<Planned> plan;
    try {
        for (const std::string& file : files) plan.push_back(Measure(file, options));
    } catch (const InputRefused& refusal) {
        Fail(refusal.what());
    }
    CheckLimits(plan, options);

    uint64_t total = 0;
    for (const Planned& p : plan) total += p.shape.frames;
    InputFrames out;
    // The cast fits, as CheckLimits has refused totals above 65535.
    Progress progress("reading frames", int(total));
    bool firstYafa = true;
    for (const Planned& p : plan) {
        try {
            ReadOne(p, options, settings, out, firstYafa);
        } catch (const InputRefused& refusal) {
            Fail(refusal.what());
        }
        // Capped, since reading may yield more frames than were measured.
        progress.Step(int(std::min<uint64_t>(out.frames.size(), total)));
    }
    // Damage is fatal only when no frame at all came through; otherwise it stays in out.notes for
    // the caller.
    if (out.frames.empty()) {
        Fail(out.notes.damage.empty() ? "the inputs hold no picture" : "nothing to write: " + out.notes.damage.front());
    }
    return out;
}

}  // namespace yafa::tool

/*
 * Turns the input names into one flat list of frames in command-line order. ReadInputs first
 * replaces directories by their PNG files, then looks at each file's leading bytes and passes it
 * to the matching reader along with out.frames. The colour kinds of YAFA inputs are merged on the
 * way. The first failure ends the reading with error set, and out may then be partly filled.
 */
#include "tools/create_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "container/yafa_anim.h"
#include "tools/progress.h"

namespace yafa::tool {
namespace {

namespace fs = std::filesystem;

enum class Kind { Unknown, Gif, Webp, Png, Yafa };

// Judges by content, so a wrong extension does no harm. A short file leaves got below what a tag
// needs: "WEBP" at offset 8 takes all 12 bytes.
Kind Sniff(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[12] = {};
    in.read(head, sizeof head);
    const auto got = size_t(in.gcount());
    auto is = [&](size_t at, const char* tag) {
        const size_t n = std::strlen(tag);
        return got >= at + n && std::memcmp(head + at, tag, n) == 0;
    };
    if (is(0, "GIF87a") || is(0, "GIF89a")) return Kind::Gif;
    if (is(0, "RIFF") && is(8, "WEBP")) return Kind::Webp;
    if (is(0, "\x89PNG\r\n\x1a\n")) return Kind::Png;
    if (is(0, "FORM") && is(8, "YAFA")) return Kind::Yafa;
    return Kind::Unknown;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

std::string SizeProblem(const std::string& what, uint64_t width, uint64_t height) {
    // The side limits are tested first, so width * height * 4 stays below 2^34 and cannot overflow
    // 64 bits.
    if (width <= 65535 && height <= 65535 && width * height * 4 <= kHandleBudget) return "";
    return what + " is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, larger than the plug-in accepts (at most 65535 a side and " +
           std::to_string(kHandleBudget / 4) + " pixels)";
}

// For "frame2" and "frame10" the letters match, then the runs "2" and "10" differ in length, so
// frame2 comes first. No run is converted to an integer, so long ones cannot overflow.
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
    // Reached when a name is used up: the shorter remainder goes first. "a01" and "a1" tie on
    // numbers, and plain a < b puts "a01" first, so different names do not count as equal in the
    // sort.
    return a.size() - i < b.size() - j || (a.size() - i == b.size() - j && a < b);
}

std::vector<std::string> PngFilesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // A directory that cannot be opened gives an empty list, which ReadInputs reports as holding
    // no PNG files.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file(ec) && Lower(entry.path().extension().string()) == ".png") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    for (std::string& name : names) name = (fs::path(dir) / name).string();
    return names;
}

bool ReadInputs(const std::vector<std::string>& inputs, const std::string& pluginPath, InputFrames& out,
                std::string& error) {
    // Directories stand for their PNG files.
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        std::error_code ec;
        if (!fs::is_directory(input, ec)) {
            files.push_back(input);
            continue;
        }
        const std::vector<std::string> pngs = PngFilesIn(input);
        if (pngs.empty()) {
            error = input + " holds no PNG files";
            return false;
        }
        files.insert(files.end(), pngs.begin(), pngs.end());
    }
    Progress progress("reading", int(files.size()));
    bool firstYafa = true;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        // Opened first so that a missing or unreadable file gets the system's reason; Sniff alone
        // would call it Unknown.
        std::ifstream probe(file, std::ios::binary);
        if (!probe) {
            error = "cannot open " + file + ": " + std::strerror(errno);
            return false;
        }
        bool ok = false;
        switch (Sniff(file)) {
            case Kind::Gif: ok = ReadGif(file, out.frames, error); break;
            case Kind::Webp: ok = ReadWebp(file, out.frames, error); break;
            case Kind::Png: ok = ReadPng(file, out.frames, error); break;
            case Kind::Yafa: {
                encode::ColourKind kind = encode::ColourKind::Auto;
                ok = ReadYafa(pluginPath, file, out.frames, kind, error);
                // The first YAFA input sets the kind and a different one turns it to Auto. Ham6,
                // Rgb15, Rgb15 gives Ham6, Auto, Auto: the third differs from Auto, so it stays
                // there.
                out.sourceKind = firstYafa || out.sourceKind == kind ? kind : encode::ColourKind::Auto;
                firstYafa = false;
                break;
            }
            case Kind::Unknown:
                error = file + " is not a GIF, WebP, PNG or YAFA file";
                return false;
        }
        if (!ok) return false;
        progress.Step(int(i + 1));
    }
    return true;
}

}  // namespace yafa::tool

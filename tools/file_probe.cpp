#include "tools/file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>

namespace yafa::tool {
namespace {

constexpr uint32_t kFlagHam = 1, kFlagFramePalette = 2, kFlagDelta = 4;

// The file read in small pieces through a window, never whole: probing a
// file of gigabytes costs a few kilobytes. Bytes past the end read as 0.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> memory) : memory_(memory), size_(memory.size()) {}
    // An open descriptor, which the caller keeps and closes.
    Bytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    uint64_t size() const { return size_; }
    bool Has(uint64_t pos, uint64_t n) const { return pos <= size_ && n <= size_ - pos; }
    uint32_t BE(uint64_t pos, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | Byte(pos + uint64_t(i));
        return v;
    }
    std::string Tag(uint64_t pos) {
        std::string t;
        for (int i = 0; i < 4; ++i) t += Has(pos + uint64_t(i), 1) ? char(Byte(pos + uint64_t(i))) : '?';
        return t;
    }

private:
    uint8_t Byte(uint64_t pos) {
        if (pos >= size_) return 0;
        if (fd_ < 0) return memory_[size_t(pos)];
        if (pos < windowStart_ || pos >= windowStart_ + windowLength_) {
            windowStart_ = pos;
            const ssize_t got = pread(fd_, window_, sizeof window_, off_t(pos));
            windowLength_ = got > 0 ? uint64_t(got) : 0;
            if (windowLength_ == 0) return 0;
        }
        return window_[pos - windowStart_];
    }

    std::span<const uint8_t> memory_;
    int fd_ = -1;
    uint64_t size_ = 0;
    uint8_t window_[4096];
    uint64_t windowStart_ = 0, windowLength_ = 0;
};

std::string Printable(const std::string& tag) {
    std::string out;
    for (char c : tag) out += (c >= 32 && c < 127) ? c : '?';
    return out;
}

FrameStorage Storage(Bytes& file, uint64_t start, uint64_t size) {
    FrameStorage s;
    s.offset = start;
    s.packedSize = size;
    s.pastEnd = !file.Has(start, size);
    const std::string head = file.Tag(start);
    if (head == "S404") {
        s.kind = "S404";
        s.unpackedSize = file.BE(start + 8, 4);
    } else if (head == "XPKF") {
        s.kind = "XPKF";
        s.packer = Printable(file.Tag(start + 8));
        const uint32_t flags = file.BE(start + 32, 1);
        uint64_t pos = start + 36;
        if (flags & 4) pos += 2 + file.BE(pos, 2);
        const bool longHeaders = flags & 1;
        // Walk the chunk headers up to the end chunk or the end of the file.
        while (file.Has(pos, longHeaders ? 12 : 8)) {
            const uint32_t type = file.BE(pos, 1);
            const uint32_t packed = file.BE(pos + 4, longHeaders ? 4 : 2);
            const uint32_t unpacked = file.BE(pos + (longHeaders ? 8 : 6), longHeaders ? 4 : 2);
            if (type == 15) break;
            s.unpackedSize += unpacked;
            pos += (longHeaders ? 12 : 8) + ((uint64_t(packed) + 3) & ~uint64_t{3});
        }
    } else {
        s.kind = "stored";
        s.unpackedSize = size;
    }
    return s;
}

// What the file shows, read through file.
Inspection Inspect(const std::string& path, Bytes& file, bool wantIndices) {
    Inspection r;
    r.readable = true;
    r.fileSize = file.size();
    if (file.size() < 12 || file.Tag(0) != "FORM") {
        r.problem = path + " is not an IFF file (it does not begin with FORM)";
        return r;
    }
    if (file.Tag(8) != "YAFA") {
        r.problem = path + " is an IFF FORM of type '" + Printable(file.Tag(8)) + "', not a YAFA animation";
        return r;
    }
    uint64_t pos = 12;
    std::vector<uint32_t> ends;
    for (;;) {
        if (!file.Has(pos, 8)) {
            r.problem = path + " has no BODY chunk: the file ends before the frames";
            return r;
        }
        const std::string tag = file.Tag(pos);
        const uint32_t size = file.BE(pos + 4, 4);
        pos += 8;
        if (tag == "BODY") break;
        if (tag == "INFO") {
            r.width = file.BE(pos, 2);
            r.height = file.BE(pos + 2, 2);
            r.depth = file.BE(pos + 4, 2);
            r.frameCount = file.BE(pos + 8, 2);
            r.frameMode = file.BE(pos + 10, 2);
            r.flags = file.BE(pos + 12, 2);
            if (r.frameMode > 4) {
                r.problem = path + " uses frame mode " + std::to_string(r.frameMode) + "; only modes 0 to 4 exist";
                return r;
            }
            pos += 14;
        } else if (tag == "PROF" || tag == "TTBL") {
            if (r.frameCount == 0) {
                r.problem = path + " has a " + tag + " chunk before its INFO chunk, or a frame count of 0";
                return r;
            }
            if (tag == "PROF") {
                r.hasProf = true;
                ends.clear();
                for (uint32_t i = 0; i < r.frameCount; ++i) ends.push_back(file.BE(pos + 4 * uint64_t(i), 4));
            }
            pos += (tag == "PROF" ? 4 : 2) * uint64_t(r.frameCount);
        } else if (tag == "DRGB") {
            pos += size;
        } else {
            pos += uint64_t(size) + (size & 1);
        }
    }
    const uint64_t body = pos;
    if (wantIndices && r.flags & kFlagHam) {
        r.problem = "palette indices were asked for, but " + path + " is a HAM animation, which has no palette indices";
    } else if (wantIndices && r.depth > 8) {
        r.problem = "palette indices were asked for, but " + path + " has " + std::to_string(r.depth) +
                    "-bit true colour, which has no palette indices";
    } else if (uint64_t(r.width) * r.height * 4 > (uint64_t{1} << 30)) {
        r.problem = path + " is " + std::to_string(r.width) + " x " + std::to_string(r.height) +
                    " pixels, larger than this loader handles (1 GiB of pixels)";
    }

    const uint64_t rowBytes = ((uint64_t(r.width) + 15) / 16) * 2;
    uint64_t fixed = 0;
    if (!(r.flags & kFlagDelta)) {
        const uint64_t bpp = r.depth == 15 ? 2 : r.depth == 24 ? 3 : 1;
        fixed = r.frameMode == 0 ? rowBytes * r.depth * r.height : r.frameMode == 4 ? uint64_t(r.width) * r.height * bpp : 0;
        if (r.flags & kFlagFramePalette && r.depth <= 8) {
            const uint64_t colors = r.flags & kFlagHam ? (r.depth == 8 ? 64 : 16) : (uint64_t{1} << r.depth);
            fixed += colors * 12 + 8;
        }
    }
    for (uint32_t i = 0; i < r.frameCount; ++i) {
        uint64_t start = fixed * i, size = fixed;
        if (r.hasProf) {
            start = i == 0 ? 0 : ends[i - 1];
            size = ends[i] > start ? ends[i] - start : 0;
        }
        r.frames.push_back(Storage(file, body + start, size));
    }
    return r;
}

}  // namespace

Inspection InspectFile(const std::string& path, bool wantIndices) {
    Inspection r;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        r.problem = path + " is a directory, not an animation file";
        return r;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        r.problem = "cannot open " + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return r;
    }
    Bytes file(fd, uint64_t(st.st_size));
    r = Inspect(path, file, wantIndices);
    close(fd);
    return r;
}

Inspection InspectBytes(const std::string& path, std::span<const uint8_t> data, bool wantIndices) {
    Bytes file(data);
    return Inspect(path, file, wantIndices);
}

std::string OpenFailure(const std::string& path, const Inspection& look) {
    return look.problem.empty() ? "the plug-in cannot open " + path + " (damaged or unsupported header)"
                                : look.problem;
}

std::string ExplainFrameFailure(const Inspection& look, int32_t frame) {
    const auto index = size_t(frame);
    if (!look.hasProf && (look.flags & kFlagDelta || (look.frameMode >= 1 && look.frameMode <= 3))) {
        return "the file has no PROF frame table, without which its frames cannot be found";
    }
    if (index < look.frames.size() && look.frames[index].pastEnd) {
        return "the file ends before the frame does";
    }
    if (index < look.frames.size() && look.frames[index].kind == "S404" && !look.hasProf) {
        return "an S404 frame needs the PROF frame table for its size";
    }
    if (index < look.frames.size() && look.frames[index].kind == "XPKF") {
        return "its XPKF " + look.frames[index].packer + " data are damaged or use an unknown packer";
    }
    return "damaged or unsupported frame data";
}

std::string FrameRanges(const std::vector<int32_t>& frames) {
    std::string out;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(frames[i]);
        if (j > i) out += (j == i + 1 ? ", " : "-") + std::to_string(frames[j]);
        i = j + 1;
    }
    return out;
}

std::string DescribeFrameFailure(const std::string& path, const Inspection& look, const std::vector<int32_t>& frames) {
    return (frames.size() == 1 ? "frame " : "frames ") + FrameRanges(frames) + " of " + path +
           " could not be decoded: " + ExplainFrameFailure(look, frames.front());
}


std::string DamageWarning(const std::string& path, const Inspection& look, const std::vector<int32_t>& chosen,
                          const std::set<int32_t>& failed, const std::string& failedOutcome) {
    std::vector<int32_t> cut, broken;
    for (int32_t i : std::set<int32_t>(chosen.begin(), chosen.end())) {
        if (failed.count(i) != 0) {
            broken.push_back(i);
        } else if (i >= 0 && size_t(i) < look.frames.size() && look.frames[size_t(i)].pastEnd) {
            cut.push_back(i);
        }
    }
    std::string warning;
    const auto frames = [](const std::vector<int32_t>& list) {
        return (list.size() == 1 ? "frame " : "frames ") + FrameRanges(list);
    };
    if (!cut.empty()) {
        warning = frames(cut) + " of " + path + (cut.size() == 1 ? " lies" : " lie") +
                  " past its end (the file has " + std::to_string(look.fileSize) + " bytes) and " +
                  (cut.size() == 1 ? "was" : "were") + " decoded from zero-filled data";
    }
    if (!broken.empty()) {
        warning += (warning.empty() ? frames(broken) + " of " + path : "; " + frames(broken)) +
                   " could not be decoded (" + ExplainFrameFailure(look, broken.front()) + ") and " +
                   (broken.size() == 1 ? "was " : "were ") + failedOutcome;
    }
    return warning;
}

}  // namespace yafa::tool

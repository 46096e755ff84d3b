// The cases of any YAFA file: its packed frames through their unpackers and
// its forward play through yafa.zvp, named after the file.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench/bench.h"
#include "bench/packed_frames.h"

namespace yafa::bench {
namespace {

// The BODY's frames, found through the PROF table (frame ends from the
// BODY's start); a file without one has its frames measured by LoadFrame only.
std::vector<Bytes> BodyFrames(const Bytes& file) {
    std::vector<Bytes> frames;
    if (file.size() < 12 || ReadBigEndian(file, 0, 4) != 0x464F524Du) return frames;  // FORM
    size_t pos = 12;
    uint32_t frameCount = 0;
    std::vector<uint32_t> ends;
    while (pos + 8 <= file.size()) {
        const uint32_t tag = ReadBigEndian(file, pos, 4), size = ReadBigEndian(file, pos + 4, 4);
        pos += 8;
        if (tag == 0x424F4459u) break;  // BODY
        if (tag == 0x494E464Fu) {       // INFO
            frameCount = ReadBigEndian(file, pos + 8, 2);
            pos += 14;
        } else if (tag == 0x50524F46u) {  // PROF
            for (uint32_t i = 0; i < frameCount; ++i) ends.push_back(ReadBigEndian(file, pos + 4 * size_t(i), 4));
            pos += 4 * size_t(frameCount);
        } else if (tag == 0x5454424Cu) {  // TTBL
            pos += 2 * size_t(frameCount);
        } else if (tag == 0x44524742u) {  // DRGB
            pos += size;
        } else {
            pos += size_t(size) + (size & 1);
        }
    }
    uint32_t start = 0;
    for (uint32_t end : ends) {
        if (end < start || pos + end > file.size()) break;
        frames.emplace_back(file.begin() + ptrdiff_t(pos + start), file.begin() + ptrdiff_t(pos + end));
        start = end;
    }
    return frames;
}

}  // namespace

void RegisterFileBenchmarks(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string name = std::filesystem::path(path).stem().string();
    RegisterUnpackCases(name, BodyFrames(file));
    RegisterFileLoadFrame(name, std::filesystem::absolute(path).string());
}

}  // namespace yafa::bench

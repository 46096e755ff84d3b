// yafa info: the animation's size, frames, timing and how each frame is stored.
#include <cstdio>
#include <string>

#include "tools/commands.h"
#include "tools/file_probe.h"
#include "tools/plugin_session.h"

namespace yafa::tool {
namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string StorageName(const FrameStorage& s) { return s.kind == "XPKF" ? "XPKF " + s.packer : s.kind; }

}  // namespace

void Fail(const std::string& why) {
    std::fprintf(stderr, "yafa: %s\n", why.c_str());
    std::exit(1);
}

int RunInfo(const Options& options) {
    Animation anim;
    std::string error;
    if (!anim.Open(options.pluginPath, options.file, false, error)) Fail(error);
    const Inspection look = InspectFile(options.file, false);
    uint64_t packed = 0, unpacked = 0;
    for (const FrameStorage& s : look.frames) {
        packed += s.packedSize;
        unpacked += s.unpackedSize;
    }
    auto storage = [&](int32_t i) { return size_t(i) < look.frames.size() ? look.frames[size_t(i)] : FrameStorage{}; };

    if (options.json) {
        std::string delays, frames;
        for (int32_t i = 0; i < anim.frameCount; ++i) {
            const FrameStorage s = storage(i);
            const std::string sep = i ? "," : "";
            delays += sep + std::to_string(anim.Delay(i));
            frames += sep + "{\"index\":" + std::to_string(i) + ",\"delay\":" + std::to_string(anim.Delay(i)) +
                      ",\"storage\":" + JsonString(s.kind) +
                      (s.packer.empty() ? "" : ",\"packer\":" + JsonString(s.packer)) +
                      ",\"packedSize\":" + std::to_string(s.packedSize) +
                      ",\"unpackedSize\":" + std::to_string(s.unpackedSize) + "}";
        }
        std::printf(
            "{\"file\":%s,\"width\":%d,\"height\":%d,\"frameCount\":%d,\"depth\":%d,\"delays\":[%s],"
            "\"frames\":[%s],\"totalPackedSize\":%llu,\"totalUnpackedSize\":%llu}\n",
            JsonString(options.file).c_str(), anim.width, anim.height, anim.frameCount, anim.depth, delays.c_str(),
            frames.c_str(), static_cast<unsigned long long>(packed), static_cast<unsigned long long>(unpacked));
        return 0;
    }
    std::printf("file:    %s\nwidth:   %d\nheight:  %d\nframes:  %d\ndepth:   %d\n\n", options.file.c_str(),
                anim.width, anim.height, anim.frameCount, anim.depth);
    std::printf("%6s %9s  %-10s %10s %10s\n", "frame", "delay ms", "storage", "packed", "unpacked");
    for (int32_t i = 0; i < anim.frameCount; ++i) {
        const FrameStorage s = storage(i);
        std::printf("%6d %9d  %-10s %10llu %10llu\n", i, anim.Delay(i), StorageName(s).c_str(),
                    static_cast<unsigned long long>(s.packedSize), static_cast<unsigned long long>(s.unpackedSize));
    }
    std::printf("%6s %9s  %-10s %10llu %10llu\n", "total", "", "", static_cast<unsigned long long>(packed),
                static_cast<unsigned long long>(unpacked));
    return 0;
}

}  // namespace yafa::tool

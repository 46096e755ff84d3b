/*
 * Serves the plug-in's file calls from byte blocks in memory. AddFile enters a block in one map by
 * name; Open looks the name up and returns a heap object with its own position, which Seek, Read
 * and ReadByte then move. RemoveFile only stops later opens, so a block has to outlive the handles
 * opened on it. MemoryHostServices ties these functions into the table that the plug-in is given.
 */
#include "web/memory_files.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace yafa::web {
namespace {

struct OpenFile {
    std::span<const uint8_t> bytes;
    int64_t pos = 0;
};

std::map<std::string, std::span<const uint8_t>>& Files() {
    static std::map<std::string, std::span<const uint8_t>> files;
    return files;
}

OpenFile* AsFile(HostFileHandle handle) { return reinterpret_cast<OpenFile*>(handle); }

// 0 is the handle for a name that was not added. Any other handle is owned by the plug-in until
// Close deletes it.
HostFileHandle Open(const char* name, int32_t) {
    const auto it = Files().find(name);
    if (it == Files().end()) return 0;
    return reinterpret_cast<HostFileHandle>(new OpenFile{it->second});
}

// Tag values mean nothing here: they are taken and ignored.
HostFileHandle OpenTagged(const char* name, int32_t mode, const HostTag*) { return Open(name, mode); }

int32_t Close(HostFileHandle handle) {
    delete AsFile(handle);
    return 1;
}

// A move before the start stops at the start, as a file position cannot be negative.
int32_t Seek(HostFileHandle handle, int32_t offset, int32_t mode) {
    OpenFile& f = *AsFile(handle);
    // Every mode but HOST_SEEK_ABSOLUTE counts from the current position. The end is no limit: a
    // position beyond it stays, and reads there find nothing.
    f.pos = std::max<int64_t>(0, (mode == HOST_SEEK_ABSOLUTE ? 0 : f.pos) + offset);
    return static_cast<int32_t>(std::min<int64_t>(f.pos, INT32_MAX));
}

int32_t Read(HostFileHandle handle, void* buffer, int32_t count) {
    OpenFile& f = *AsFile(handle);
    const auto size = static_cast<int64_t>(f.bytes.size());
    // With 10 bytes, position 8 and count 5, this gives 2. A position past the end or a negative
    // count gives 0.
    const int64_t n = std::clamp<int64_t>(size - f.pos, 0, std::max(count, 0));
    if (n > 0) std::memcpy(buffer, f.bytes.data() + f.pos, static_cast<size_t>(n));
    f.pos += n;
    return static_cast<int32_t>(n);
}

// Past the end: -1, as a C stream's byte read gives.
int32_t ReadByte(HostFileHandle handle) {
    OpenFile& f = *AsFile(handle);
    if (f.pos >= static_cast<int64_t>(f.bytes.size())) return -1;
    return f.bytes[static_cast<size_t>(f.pos++)];
}

int32_t DeclareFileType(PluginInfo*, int32_t, const char*, const char*, const char*, int32_t, int32_t) { return 1; }

}  // namespace

const HostServices* MemoryHostServices() {
    static const HostFileServices files = [] {
        HostFileServices fs{};
        fs.openFile = &Open;
        fs.closeFile = &Close;
        fs.seekFile = &Seek;
        fs.readFile = &Read;
        fs.readByte = &ReadByte;
        fs.openFileTagged = &OpenTagged;
        return fs;
    }();
    static const HostPluginServices plugin = [] {
        HostPluginServices ps{};
        ps.declareFileType = &DeclareFileType;
        return ps;
    }();
    // The table points at the two statics above, so all three last as long as the program.
    static const HostServices services = [] {
        HostServices s{};
        s.version = 10;
        s.pluginServices = &plugin;
        s.fileServices = &files;
        return s;
    }();
    return &services;
}

void AddFile(const std::string& name, std::span<const uint8_t> bytes) { Files()[name] = bytes; }

void RemoveFile(const std::string& name) { Files().erase(name); }

}  // namespace yafa::web

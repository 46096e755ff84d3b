#include "host/file_host.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

namespace yafa::host {
namespace {

std::atomic<int> gOpenFiles{0};

std::mutex gMemoryMutex;
std::map<std::string, std::span<const uint8_t>> gMemoryFiles;

FILE* AsFile(HostFileHandle handle) { return reinterpret_cast<FILE*>(handle); }

HostFileHandle OpenFile(const char* name, int32_t) {
    const auto memory = FileHost::MemoryFile(name);
    // fmemopen in read mode never writes to the bytes it is given.
    FILE* f = memory ? fmemopen(const_cast<uint8_t*>(memory->data()), memory->size(), "rb") : std::fopen(name, "rb");
    if (f == nullptr) return 0;
    ++gOpenFiles;
    return reinterpret_cast<HostFileHandle>(f);
}

// The tag values mean nothing to this host: they are taken and ignored.
HostFileHandle OpenFileTagged(const char* name, int32_t mode, const HostTag*) { return OpenFile(name, mode); }

int32_t CloseFile(HostFileHandle file) {
    --gOpenFiles;
    return std::fclose(AsFile(file)) == 0 ? 1 : 0;
}

int32_t SeekFile(HostFileHandle file, int32_t offset, int32_t mode) {
    if (std::fseek(AsFile(file), offset, mode == HOST_SEEK_ABSOLUTE ? SEEK_SET : SEEK_CUR) != 0) return -1;
    return static_cast<int32_t>(std::ftell(AsFile(file)));
}

int32_t ReadFile(HostFileHandle file, void* buffer, int32_t count) {
    if (count <= 0) return 0;
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), AsFile(file)));
}

// End of file reads as -1, which the plug-in keeps to 8 bits.
int32_t ReadByte(HostFileHandle file) { return std::fgetc(AsFile(file)); }

int32_t DeclareFileType(PluginInfo*, int32_t, const char*, const char*, const char*, int32_t, int32_t) { return 1; }

}  // namespace

FileHost::FileHost(int32_t version) {
    fileServices_.openFile = &OpenFile;
    fileServices_.closeFile = &CloseFile;
    fileServices_.seekFile = &SeekFile;
    fileServices_.readFile = &ReadFile;
    fileServices_.readByte = &ReadByte;
    fileServices_.openFileTagged = &OpenFileTagged;
    pluginServices_.declareFileType = &DeclareFileType;
    services_.version = version;
    services_.pluginServices = &pluginServices_;
    services_.fileServices = &fileServices_;
}

int FileHost::openFiles() { return gOpenFiles.load(); }

void FileHost::ServeFromMemory(const std::string& name, std::span<const uint8_t> bytes) {
    const std::lock_guard<std::mutex> lock(gMemoryMutex);
    gMemoryFiles[name] = bytes;
}

std::optional<std::span<const uint8_t>> FileHost::MemoryFile(const std::string& name) {
    const std::lock_guard<std::mutex> lock(gMemoryMutex);
    const auto it = gMemoryFiles.find(name);
    if (it == gMemoryFiles.end()) return std::nullopt;
    return it->second;
}

}  // namespace yafa::host

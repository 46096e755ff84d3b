/*
 * Gives the plug-in a table of callbacks that open, seek, read and close files. A handle is a
 * pointer to a heap-allocated OpenedFile, made by OpenFile and destroyed by CloseFile; in between,
 * each callback casts it back and works on the memory reader if there is one, else on the C
 * stream. The open count and the map of names served from memory are shared by all hosts in the
 * process, hence the atomic and the mutex.
 */
#include "host/file_host.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "embed/memory_file.h"

namespace yafa::host {
namespace {

std::atomic<int> gOpenFiles{0};

std::mutex gMemoryMutex;
std::map<std::string, std::span<const uint8_t>> gMemoryFiles;

// One open file: an ordinary file, or bytes served from memory, which read
// and seek as a file does.
struct OpenedFile {
    // Null when memory is set; an opened file uses one or the other.
    FILE* file = nullptr;
    std::optional<embed::MemoryFile> memory;
};

OpenedFile* AsFile(HostFileHandle handle) { return reinterpret_cast<OpenedFile*>(handle); }

HostFileHandle OpenFile(const char* name, int32_t) {
    auto opened = std::make_unique<OpenedFile>();
    // A name served from memory wins over a file on disk. Registering the name again later affects
    // only later opens.
    if (const auto memory = FileHost::MemoryFile(name)) {
        opened->memory.emplace(*memory);
    } else {
        opened->file = std::fopen(name, "rb");
        if (opened->file == nullptr) return 0;
    }
    // Counted only once the open has succeeded, so a failed one needs no CloseFile. From here the
    // handle owns the object.
    ++gOpenFiles;
    return reinterpret_cast<HostFileHandle>(opened.release());
}

// The tag values mean nothing to this host: they are taken and ignored.
HostFileHandle OpenFileTagged(const char* name, int32_t mode, const HostTag*) { return OpenFile(name, mode); }

int32_t CloseFile(HostFileHandle handle) {
    --gOpenFiles;
    const std::unique_ptr<OpenedFile> opened(AsFile(handle));
    return opened->file == nullptr || std::fclose(opened->file) == 0 ? 1 : 0;
}

int32_t SeekFile(HostFileHandle handle, int32_t offset, int32_t mode) {
    OpenedFile& f = *AsFile(handle);
    if (f.memory) return f.memory->Seek(offset, mode);
    // Any mode but HOST_SEEK_ABSOLUTE moves from the current position; the result is the new
    // offset from the start.
    if (std::fseek(f.file, offset, mode == HOST_SEEK_ABSOLUTE ? SEEK_SET : SEEK_CUR) != 0) return -1;
    return static_cast<int32_t>(std::ftell(f.file));
}

int32_t ReadFile(HostFileHandle handle, void* buffer, int32_t count) {
    if (count <= 0) return 0;
    OpenedFile& f = *AsFile(handle);
    if (f.memory) return f.memory->Read(buffer, count);
    return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), f.file));
}

// End of file reads as -1, which the plug-in keeps to 8 bits.
int32_t ReadByte(HostFileHandle handle) {
    OpenedFile& f = *AsFile(handle);
    if (f.memory) return f.memory->ReadByte();
    return std::fgetc(f.file);
}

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
    // These point into this object, so it must outlive every use of the table.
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

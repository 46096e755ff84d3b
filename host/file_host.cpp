#include "host/file_host.h"

#include <atomic>
#include <cstdio>

namespace yafa::host {
namespace {

std::atomic<int> gOpenFiles{0};

FILE* AsFile(HostFileHandle handle) { return reinterpret_cast<FILE*>(handle); }

HostFileHandle OpenFile(const char* name, int32_t) {
    FILE* f = std::fopen(name, "rb");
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

}  // namespace yafa::host

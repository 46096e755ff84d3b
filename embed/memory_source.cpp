/*
 * Gives the plug-in a host table whose files are byte blocks in memory. A tagged open makes a
 * MemoryFile on the heap and hands out its address as the handle, the other calls cast that handle
 * back, and Close deletes it. Each handle has its own position.
 */
#include "embed/memory_source.h"

#include <new>

#include "embed/memory_file.h"

namespace yafa::embed {
namespace {

MemoryFile* AsFile(HostFileHandle handle) { return reinterpret_cast<MemoryFile*>(handle); }

HostFileHandle OpenNamed(const char*, int32_t) { return 0; }

HostFileHandle OpenTagged(const char*, int32_t, const HostTag* tags) {
    // The list must end with a tag of 0. Only the span is copied, so the bytes must outlive the
    // handle, while the MemorySource itself is read just during the open.
    for (const HostTag* t = tags; t->tag != 0; ++t) {
        if (t->tag == 1 && t->value != 0) {
            const auto* source = reinterpret_cast<const MemorySource*>(t->value);
            // With nothrow, failed memory gives a null pointer and so the handle 0, as for a
            // failed open, and no exception passes through the plug-in.
            return reinterpret_cast<HostFileHandle>(new (std::nothrow) MemoryFile(source->bytes));
        }
    }
    return 0;
}

int32_t Close(HostFileHandle handle) {
    delete AsFile(handle);
    return 1;
}

int32_t Seek(HostFileHandle handle, int32_t offset, int32_t mode) { return AsFile(handle)->Seek(offset, mode); }
int32_t Read(HostFileHandle handle, void* buffer, int32_t count) { return AsFile(handle)->Read(buffer, count); }
int32_t ReadByte(HostFileHandle handle) { return AsFile(handle)->ReadByte(); }

int32_t DeclareFileType(PluginInfo*, int32_t, const char*, const char*, const char*, int32_t, int32_t) { return 1; }

// Members not set here stay zero.
constexpr HostFileServices MakeFileServices() {
    HostFileServices fs{};
    fs.openFile = &OpenNamed;
    fs.closeFile = &Close;
    fs.seekFile = &Seek;
    fs.readFile = &Read;
    fs.readByte = &ReadByte;
    fs.openFileTagged = &OpenTagged;
    return fs;
}

constexpr HostPluginServices MakePluginServices() {
    HostPluginServices ps{};
    ps.declareFileType = &DeclareFileType;
    return ps;
}

constexpr HostFileServices kFileServices = MakeFileServices();
constexpr HostPluginServices kPluginServices = MakePluginServices();
// Version 10: the open passes both tag values on.
constexpr HostServices kServices = {10, {}, &kPluginServices, &kFileServices};

}  // namespace

const HostServices* MemorySourceServices() { return &kServices; }

}  // namespace yafa::embed

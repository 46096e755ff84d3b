/*
 * Serves files from a map through the host's tables of function pointers, counting calls and
 * injecting the faults set in the public fields. A handle is a pointer to a heap-allocated File,
 * through which seeks, reads and closes reach their own host. The open and declare callbacks get
 * no handle, so they go to gCurrent, and a host must exist when they are called. Handles must be
 * closed before their host goes.
 */
#include "support/memory_host.h"

#include <algorithm>
#include <cstring>

namespace yafa::test {

// Only one memory host is current at a time: the one most recently made.
static MemoryHost* gCurrent = nullptr;

// Made by OpenNamed and deleted by CloseFn. bytes points into the map, whose elements stay in
// place as other files are added; adding the same name again replaces the contents under an open
// handle.
struct MemoryHost::File {
    MemoryHost* host;
    const std::vector<uint8_t>* bytes;
    int64_t pos = 0;
};

MemoryHost::MemoryHost(int32_t version) {
    fileServices_.openFile = &OpenFileFn;
    fileServices_.closeFile = &CloseFn;
    fileServices_.seekFile = &SeekFn;
    fileServices_.readFile = &ReadFn;
    fileServices_.readByte = &ReadByteFn;
    fileServices_.openFileTagged = &OpenTaggedFn;
    pluginServices_.declareFileType = &DeclareFn;
    services_.version = version;
    services_.pluginServices = &pluginServices_;
    services_.fileServices = &fileServices_;
    gCurrent = this;
}

MemoryHost::~MemoryHost() {
    // An older host that goes after a newer one was made must leave the newer one current.
    if (gCurrent == this) gCurrent = nullptr;
}

void MemoryHost::AddFile(const std::string& name, std::vector<uint8_t> bytes) { files_[name] = std::move(bytes); }

HostFileHandle MemoryHost::OpenNamed(const char* name) {
    // Counted before the lookup, so an open of a name that does not exist uses up a number too.
    if (++openCalls_ == failOpenAt) return 0;
    auto it = files_.find(name);
    if (it == files_.end()) return 0;
    ++live_;
    ++opened_;
    return reinterpret_cast<HostFileHandle>(new File{this, &it->second});
}

HostFile MemoryHost::Open(const std::string& name) {
    ++opens;
    return HostFile(&fileServices_, OpenNamed(name.c_str()));
}

HostFileHandle MemoryHost::OpenFileFn(const char* name, int32_t) {
    ++gCurrent->opens;
    return gCurrent->OpenNamed(name);
}

HostFileHandle MemoryHost::OpenTaggedFn(const char* name, int32_t, const HostTag* tags) {
    ++gCurrent->taggedOpens;
    gCurrent->lastTags.clear();
    // The list must end with an entry whose tag is 0; that entry is not kept.
    for (const HostTag* t = tags; t->tag != 0; ++t) gCurrent->lastTags.push_back(*t);
    return gCurrent->OpenNamed(name);
}

int32_t MemoryHost::CloseFn(HostFileHandle handle) {
    auto* f = reinterpret_cast<File*>(handle);
    ++f->host->closes;
    --f->host->live_;
    delete f;
    return 0;
}

int32_t MemoryHost::SeekFn(HostFileHandle handle, int32_t offset, int32_t mode) {
    auto* f = reinterpret_cast<File*>(handle);
    MemoryHost& host = *f->host;
    if (++host.seekCalls == host.failSeekAt) return -1;
    // Any mode but absolute counts from the current position. From 10, an offset of -30 stops at
    // 0; there is no upper limit, and reads past the end find nothing.
    int64_t pos = mode == HOST_SEEK_ABSOLUTE ? offset : f->pos + offset;
    if (pos < 0) pos = 0;
    if (!host.seeksStayPut) f->pos = pos;
    if (host.garbagePositions != 0) {
        host.garbage_ = host.garbage_ * 1103515245u + 12345u + host.garbagePositions;
        // The shift clears the top bit, so the made-up position is never negative and cannot pass
        // for a failed seek.
        return static_cast<int32_t>(host.garbage_ >> 1);
    }
    return static_cast<int32_t>(pos);
}

int32_t MemoryHost::ReadFn(HostFileHandle handle, void* buffer, int32_t count) {
    auto* f = reinterpret_cast<File*>(handle);
    MemoryHost& host = *f->host;
    if (++host.readCalls == host.failReadAt) return -1;
    const int64_t size = host.ViewSize(*f);
    // With 100 bytes, position 90 and count 32 this gives 10. A position past the end gives 0, and
    // a negative count is raised to 0 so that clamp's bounds stay in order.
    int64_t n = std::clamp<int64_t>(size - f->pos, 0, std::max(count, 0));
    if (host.readLimit >= 0) n = std::min<int64_t>(n, host.readLimit);
    if (n > 0) std::memcpy(buffer, f->bytes->data() + f->pos, static_cast<size_t>(n));
    if (!host.readsStayPut) f->pos += n;
    // Only the reported count is bent here; the buffer and the position have already had the true
    // n.
    switch (host.readCount) {
        case Count::Delivered: break;
        case Count::Asked: return count;
        case Count::AboveAsked: return count + 1;
    }
    return static_cast<int32_t>(n);
}

int64_t MemoryHost::ViewSize(const File& f) const {
    const auto size = static_cast<int64_t>(f.bytes->size());
    return viewLimit >= 0 && viewLimit < size ? viewLimit : size;
}

int32_t MemoryHost::ReadByteFn(HostFileHandle handle) {
    auto* f = reinterpret_cast<File*>(handle);
    MemoryHost& host = *f->host;
    if (++host.byteCalls == host.failByteAt) return -1;
    if (f->pos < 0 || f->pos >= host.ViewSize(*f)) {
        // Tested before the count rises: with endOfFileByteCalls 2, two calls give endOfFileByte
        // and the third -1. The count is shared by all files of the host.
        const bool chosen = host.endOfFileByteCalls < 0 || host.readsPastEnd < host.endOfFileByteCalls;
        ++host.readsPastEnd;
        return chosen ? host.endOfFileByte : -1;
    }
    const uint8_t byte = (*f->bytes)[static_cast<size_t>(f->pos)];
    if (!host.readsStayPut) ++f->pos;
    return byte;
}

int32_t MemoryHost::DeclareFn(PluginInfo*, int32_t, const char*, const char*, const char*, int32_t, int32_t) {
    ++gCurrent->declares;
    return 1;
}

}  // namespace yafa::test

/*
 * Serves the plug-in's file calls from byte vectors held in a map, through tables of static
 * functions that the constructor fills in. A handle is a pointer to a File, which leads back to
 * its host; opens and declarations carry no handle and go to the current host instead. The seek
 * and read functions count the call, apply a chosen failure, do the real operation and then
 * distort its outcome as the host's public fields ask.
 */
#include "support/memory_host.h"

#include <algorithm>
#include <cstring>

#include "embed/memory_file.h"

namespace yafa::test {

// Only one memory host is current at a time: the one most recently made.
static MemoryHost* gCurrent = nullptr;

// Reads and moves as libyafa's and the web build's memory files do; the
// faults are laid over it.
struct MemoryHost::File {
    // Closing a file updates this host's counters, so the host must outlive its open files.
    MemoryHost* host;
    embed::MemoryFile file;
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
    // With hosts A and then B, destroying A leaves B current, but destroying B leaves none: A does
    // not become current again.
    if (gCurrent == this) gCurrent = nullptr;
}

void MemoryHost::AddFile(const std::string& name, std::vector<uint8_t> bytes) { files_[name] = std::move(bytes); }

HostFileHandle MemoryHost::OpenNamed(const char* name) {
    // Counted before the comparison, so 1 fails the first open and 0 matches none. A missing name
    // also uses up a number.
    if (++openCalls_ == failOpenAt) return 0;
    auto it = files_.find(name);
    if (it == files_.end()) return 0;
    ++live_;
    ++opened_;
    // Owned by the handle from here on; CloseFn deletes it.
    return reinterpret_cast<HostFileHandle>(new File{this, embed::MemoryFile(it->second)});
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
    // The list ends at a zero tag, which is not kept.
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
    const int64_t before = f->file.position();
    const int32_t pos = f->file.Seek(offset, mode);
    // The caller is still told the new position, though the file has gone back to the old one.
    if (host.seeksStayPut) f->file.set_position(before);
    if (pos >= 0 && host.garbagePositions != 0) {
        // Steps a generator so that successive seeks report different positions. The shift clears
        // the top bit, keeping the result from being negative and read as a failure.
        host.garbage_ = host.garbage_ * 1103515245u + 12345u + host.garbagePositions;
        return static_cast<int32_t>(host.garbage_ >> 1);
    }
    return pos;
}

int32_t MemoryHost::ReadFn(HostFileHandle handle, void* buffer, int32_t count) {
    auto* f = reinterpret_cast<File*>(handle);
    MemoryHost& host = *f->host;
    if (++host.readCalls == host.failReadAt) return -1;
    const int64_t before = f->file.position();
    // With a readLimit of 100, a request for 512 delivers at most 100 bytes.
    const int32_t n = f->file.Read(buffer, host.readLimit >= 0 ? std::min(count, host.readLimit) : count,
                                   host.View());
    if (host.readsStayPut) f->file.set_position(before);
    // Changes just the reported count; the buffer holds what was really read.
    switch (host.readCount) {
        case Count::Delivered: break;
        case Count::Asked: return count;
        case Count::AboveAsked: return count + 1;
    }
    return n;
}

uint64_t MemoryHost::View() const { return viewLimit >= 0 ? uint64_t(viewLimit) : UINT64_MAX; }

int32_t MemoryHost::ReadByteFn(HostFileHandle handle) {
    auto* f = reinterpret_cast<File*>(handle);
    MemoryHost& host = *f->host;
    if (++host.byteCalls == host.failByteAt) return -1;
    const int64_t before = f->file.position();
    const int32_t byte = f->file.ReadByte(host.View());
    if (byte < 0) {
        // With endOfFileByteCalls at 3, the first three calls past the end give endOfFileByte and
        // later ones -1. The tally is the host's, shared by its files.
        const bool chosen = host.endOfFileByteCalls < 0 || host.readsPastEnd < host.endOfFileByteCalls;
        ++host.readsPastEnd;
        return chosen ? host.endOfFileByte : -1;
    }
    if (host.readsStayPut) f->file.set_position(before);
    return byte;
}

int32_t MemoryHost::DeclareFn(PluginInfo*, int32_t, const char*, const char*, const char*, int32_t, int32_t) {
    ++gCurrent->declares;
    return 1;
}

}  // namespace yafa::test

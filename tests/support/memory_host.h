// A host whose files live in memory, with counters of what the plug-in did.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugin/host_services.h"
#include "yafa/zvp.h"

namespace yafa::test {

class MemoryHost {
public:
    explicit MemoryHost(int32_t version = 10);
    MemoryHost(const MemoryHost&) = delete;
    MemoryHost& operator=(const MemoryHost&) = delete;
    ~MemoryHost();

    void AddFile(const std::string& name, std::vector<uint8_t> bytes);
    const HostServices* services() const { return &services_; }
    void SetVersion(int32_t version) { services_.version = version; }

    // Opens a file directly, for tests of the parts below OpenAnim.
    HostFile Open(const std::string& name);

    // What the plug-in asked of the host.
    int opens = 0;
    int taggedOpens = 0;
    int closes = 0;
    int declares = 0;
    int readCalls = 0;
    std::vector<HostTag> lastTags;
    // Files opened and not closed yet, and opened at all.
    int openFiles() const { return live_; }
    int filesOpened() const { return opened_; }

    // Fault injection: a ReadFile returns at most this many bytes (negative: no limit).
    int32_t readLimit = -1;
    // Files look cut off after this many bytes (negative: their whole length).
    int64_t viewLimit = -1;
    // What ReadByte returns at and past the end of a file, for this many
    // calls there (negative: for all); -1 after that.
    int32_t endOfFileByte = -1;
    int64_t endOfFileByteCalls = -1;
    // ReadByte calls at and past the end of a file.
    int64_t readsPastEnd = 0;

    // Hosts that break the contract.
    enum class Count {
        Delivered,  // ReadFile reports what it delivered
        Asked,      // it reports the count asked for, whatever it delivered
        AboveAsked  // it reports one more than asked for
    };
    Count readCount = Count::Delivered;
    // Reads and seeks report success without moving the position.
    bool readsStayPut = false;
    bool seeksStayPut = false;
    // Seeks move, but report a position made up from this seed (0: the true one).
    uint32_t garbagePositions = 0;
    // The k-th call (from 1) of each kind fails: the open gives 0, the seek
    // -1 without moving, the read -1, the byte -1. 0 fails none.
    int64_t failOpenAt = 0;
    int64_t failSeekAt = 0;
    int64_t failReadAt = 0;
    int64_t failByteAt = 0;
    // Calls of each kind so far.
    int64_t seekCalls = 0;
    int64_t byteCalls = 0;

private:
    struct File;
    static HostFileHandle OpenFileFn(const char* name, int32_t mode);
    static HostFileHandle OpenTaggedFn(const char* name, int32_t mode, const HostTag* tags);
    static int32_t CloseFn(HostFileHandle file);
    static int32_t SeekFn(HostFileHandle file, int32_t offset, int32_t mode);
    static int32_t ReadFn(HostFileHandle file, void* buffer, int32_t count);
    static int32_t ReadByteFn(HostFileHandle file);
    static int32_t DeclareFn(PluginInfo* info, int32_t kind, const char* typeName, const char* reserved,
                             const char* extension, int32_t a5, int32_t a6);
    HostFileHandle OpenNamed(const char* name);
    // How much of each file shows (viewLimit).
    uint64_t View() const;

    std::map<std::string, std::vector<uint8_t>> files_;
    int live_ = 0;
    int opened_ = 0;
    int64_t openCalls_ = 0;
    uint32_t garbage_ = 0;
    HostFileServices fileServices_{};
    HostPluginServices pluginServices_{};
    HostServices services_{};
};

}  // namespace yafa::test

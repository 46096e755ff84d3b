// The host's file operations, as the plug-in uses them.
#pragma once

#include <cstdint>
#include <span>

#include "plugin/allocator.h"
#include "yafa/zvp.h"

namespace yafa {

// The table kept by InitPlugin; null until a host hands one over.
const HostServices* Host();
void SetHost(const HostServices* services);
// The host's version number (entry 0), 0 when there is no host.
int32_t HostVersion();

// One open file of the host. Reads never fail: like the host's own
// operations they return whatever the host gives, and callers that care
// check the counts and the positions.
class HostFile {
public:
    HostFile() = default;
    HostFile(const HostFileServices* services, HostFileHandle handle) : fs_(services), handle_(handle) {}

    HostFileHandle handle() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }

    void Close();
    // Bytes read, as the host reports them. A count of 0 ends the read; a
    // call that reports less than 0, or more than it was asked for, failed:
    // it read nothing, ends the read and marks the file failed.
    size_t Read(std::span<uint8_t> buffer);
    uint8_t ReadByte();
    uint16_t ReadBE16();
    uint32_t ReadBE32();
    // Moves forward by n bytes; false when the position would pass the
    // largest offset the host's 32-bit seek can express.
    bool Skip(uint64_t n);
    // False, and the file marked failed, when the host reports a position
    // below 0.
    bool SeekTo(uint64_t position);
    // The current position, from a relative move by 0; below 0, the file
    // is marked failed.
    int64_t Tell();

    // Whether a read or seek failed since the last ClearFailure(): the
    // bytes read since then cannot be trusted.
    bool failed() const { return failed_; }
    void ClearFailure() { failed_ = false; }

private:
    const HostFileServices* fs_ = nullptr;
    HostFileHandle handle_ = 0;
    bool failed_ = false;
};

// Reads up to n bytes into block after its first `front` bytes (left to
// the caller). The block grows past the memory it holds only as the file
// delivers bytes: a damaged length never reserves memory that the file does
// not back. Afterwards block.size() is front plus the count read. False when
// the block cannot grow.
bool ReadBlock(HostFile& file, size_t n, Block& block, size_t front = 0);

// Opens a file plainly, or with a tag list when either value is non-zero.
HostFile OpenAnimFile(const char* name, int32_t mode, uintptr_t value1, uintptr_t value6);

}  // namespace yafa

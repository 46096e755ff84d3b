#include "plugin/host_services.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace yafa {
namespace {

// Written by InitPlugin only; every handle reads it.
std::atomic<const HostServices*> gHost{nullptr};

constexpr uint64_t kLargestPosition = std::numeric_limits<int32_t>::max();

}  // namespace

const HostServices* Host() { return gHost.load(std::memory_order_acquire); }
void SetHost(const HostServices* services) { gHost.store(services, std::memory_order_release); }
int32_t HostVersion() {
    const HostServices* host = Host();
    return host ? static_cast<int32_t>(host->version) : 0;
}

void HostFile::Close() {
    if (handle_ != 0) fs_->closeFile(handle_);
    handle_ = 0;
}

size_t HostFile::Read(std::span<uint8_t> buffer) {
    size_t done = 0;
    // The host counts in 32-bit signed values: very large reads go in pieces.
    // A short count is not taken for the end of the file; only a read that
    // gives nothing is. A count above what was asked is no count at all:
    // that call failed, and the read ends without it.
    while (done < buffer.size()) {
        const auto want = static_cast<int32_t>(std::min<size_t>(buffer.size() - done, 1u << 30));
        const int32_t got = fs_->readFile(handle_, buffer.data() + done, want);
        if (got < 0 || got > want) failed_ = true;
        if (got <= 0 || got > want) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// End of file reads as whatever the host returns there, kept to 8 bits.
uint8_t HostFile::ReadByte() { return static_cast<uint8_t>(fs_->readByte(handle_)); }

uint16_t HostFile::ReadBE16() {
    const unsigned high = ReadByte();
    return static_cast<uint16_t>(high << 8 | ReadByte());
}

uint32_t HostFile::ReadBE32() {
    const uint32_t high = ReadBE16();
    return high << 16 | ReadBE16();
}

int64_t HostFile::Tell() {
    const int32_t at = fs_->seekFile(handle_, 0, HOST_SEEK_RELATIVE);
    if (at < 0) failed_ = true;
    return at;
}

bool HostFile::SeekTo(uint64_t position) {
    if (position > kLargestPosition) return false;
    // Hosts differ in what an absolute move reports; below 0 is a failure in every one.
    if (fs_->seekFile(handle_, static_cast<int32_t>(position), HOST_SEEK_ABSOLUTE) >= 0) return true;
    failed_ = true;
    return false;
}

bool HostFile::Skip(uint64_t n) {
    if (n == 0) return true;
    const int64_t here = Tell();
    if (here < 0) return false;
    return SeekTo(static_cast<uint64_t>(here) + n);
}

bool ReadBlock(HostFile& file, size_t n, Block& block, size_t front) {
    constexpr size_t kFirstStep = size_t{1} << 20;
    size_t have = 0;
    // Memory the block already holds is used at once; beyond it, steps
    // that start at 1 MiB and double.
    size_t step = std::min(n, std::max(kFirstStep, block.capacity() > front ? block.capacity() - front : 0));
    for (;;) {
        if (!block.ResizeForOverwrite(front + step)) return false;
        have += file.Read(block.span().subspan(front + have));
        if (have < step || step == n) break;
        step = n - step > step ? step * 2 : n;
    }
    block.ResizeForOverwrite(front + have);
    return true;
}

HostFile OpenAnimFile(const char* name, int32_t mode, uintptr_t value1, uintptr_t value6) {
    const HostServices* host = Host();
    if (host == nullptr || host->fileServices == nullptr) return {};
    const HostFileServices* fs = host->fileServices;
    if (value1 == 0 && value6 == 0) return HostFile(fs, fs->openFile(name, mode));
    HostTag tags[3] = {};
    int n = 0;
    if (value1 != 0) tags[n++] = {1, value1};
    if (value6 != 0) tags[n++] = {6, value6};
    tags[n] = {0, 0};
    return HostFile(fs, fs->openFileTagged(name, mode, tags));
}

}  // namespace yafa

#include "plugin/host_services.h"

#include <algorithm>
#include <limits>

namespace yafa {
namespace {

const HostServices* gHost = nullptr;

constexpr uint64_t kLargestPosition = std::numeric_limits<int32_t>::max();

}  // namespace

const HostServices* Host() { return gHost; }
void SetHost(const HostServices* services) { gHost = services; }
int32_t HostVersion() { return gHost ? static_cast<int32_t>(gHost->version) : 0; }

void HostFile::Close() {
    if (handle_ != 0) fs_->closeFile(handle_);
    handle_ = 0;
}

size_t HostFile::Read(std::span<uint8_t> buffer) {
    size_t done = 0;
    // The host counts in 32-bit signed values: very large reads go in pieces.
    // A short count is not taken for the end of the file; only a read that
    // gives nothing is.
    while (done < buffer.size()) {
        const auto want = static_cast<int32_t>(std::min<size_t>(buffer.size() - done, 1u << 30));
        const int32_t got = fs_->readFile(handle_, buffer.data() + done, want);
        if (got <= 0) break;
        done += std::min<size_t>(static_cast<size_t>(got), static_cast<size_t>(want));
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

int64_t HostFile::Tell() { return fs_->seekFile(handle_, 0, HOST_SEEK_RELATIVE); }

bool HostFile::SeekTo(uint64_t position) {
    if (position > kLargestPosition) return false;
    fs_->seekFile(handle_, static_cast<int32_t>(position), HOST_SEEK_ABSOLUTE);
    return true;
}

bool HostFile::Skip(uint64_t n) {
    if (n == 0) return true;
    const int64_t here = Tell();
    if (here < 0) return false;
    return SeekTo(static_cast<uint64_t>(here) + n);
}

bool ReadBlock(HostFile& file, size_t n, Block& block, size_t front) {
    constexpr size_t kFirstStep = size_t{1} << 20;
    block.reset();
    size_t have = 0;
    size_t capacity = std::min(n, kFirstStep);
    for (;;) {
        if (!block.Resize(front + capacity)) {
            block.reset();
            return false;
        }
        have += file.Read(block.span().subspan(front + have));
        if (have < capacity || capacity == n) break;
        capacity = n - capacity > capacity ? capacity * 2 : n;
    }
    if (front + have < block.size() && !block.Resize(front + have)) {
        block.reset();
        return false;
    }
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

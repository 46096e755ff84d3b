/*
 * Delivers a file's bytes with an owner that keeps them alive. ReadFileBytes maps an ordinary file
 * and sends other kinds through ReadStream, which collects them in a growing vector; both refuse
 * what exceeds kLargestFile.
 */
#include "embed/open_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace yafa::embed {
namespace {

constexpr uint64_t kLargestFile = INT32_MAX;

std::string TooLarge() { return "the file is larger than 2 GiB, more than a YAFA file can address"; }

// A pipe's bytes, in steps, up to one byte past the bound so that a longer
// stream is told apart.
bool ReadStream(int fd, FileBytes& out, std::string& why) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    size_t have = 0;
    for (;;) {
        // Growing a full buffer (65536, then 131072 bytes) also keeps the count given to read
        // above 0; a read of 0 bytes would look like the end of the stream.
        if (bytes->size() == have) bytes->resize(std::max<size_t>(have * 2, 1 << 16));
        const ssize_t got = read(fd, bytes->data() + have, bytes->size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::string("cannot read the file: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        have += size_t(got);
        if (have > kLargestFile) {
            why = TooLarge();
            return false;
        }
    }
    bytes->resize(have);
    // Taken before the move below empties the pointer; the vector stays where it is, so the span
    // remains valid.
    out.bytes = {bytes->data(), bytes->size()};
    out.owner = std::move(bytes);
    return true;
}

}  // namespace

bool ReadFileBytes(const char* path, FileBytes& out, std::string& why) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    // A shared_ptr runs its deleter even for a null pointer, so each return below closes fd. A
    // mapping outlives the close.
    const std::shared_ptr<void> closer(nullptr, [fd](void*) { close(fd); });
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        why = std::string(path) + " is a directory, not an animation file";
        return false;
    }
    if (!S_ISREG(st.st_mode)) return ReadStream(fd, out, why);
    if (uint64_t(st.st_size) > kLargestFile) {
        why = TooLarge();
        return false;
    }
    // mmap refuses a length of 0, so an empty file succeeds here with an empty span.
    if (st.st_size == 0) {
        out.bytes = {};
        return true;
    }
    const auto size = size_t(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        why = std::string("cannot map ") + path + ": " + std::strerror(errno);
        return false;
    }
    out.bytes = {static_cast<const uint8_t*>(map), size};
    // munmap needs the length, which the deleter carries along.
    out.owner = std::shared_ptr<const void>(map, [size](const void* p) { munmap(const_cast<void*>(p), size); });
    return true;
}

}  // namespace yafa::embed

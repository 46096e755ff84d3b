/*
 * Puts a file in place through a hidden temporary file in the same directory. The calls go Begin,
 * Write, Commit, once each on one object; Begin registers the temporary name with the signal
 * handlers, and Commit or the destructor withdraws it. That name lives in one global buffer, so
 * one output can be pending at a time.
 */
#include "tools/create_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace yafa::tool {
namespace {

// The temporary file for the signal handler, which may only use what is
// safe there: unlink and the signal calls.
char gPending[4096];
volatile std::sig_atomic_t gHavePending = 0;

// Restoring the default action before raising the signal again makes the process end by that
// signal, as its parent expects.
void RemovePendingAndDie(int sig) {
    if (gHavePending) unlink(gPending);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void Guard(const std::string& temp) {
    std::snprintf(gPending, sizeof gPending, "%s", temp.c_str());
    // Set after the name is complete, so the handler does not unlink a half-written path.
    gHavePending = 1;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, RemovePendingAndDie);
}

void Unguard() {
    gHavePending = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
}

}  // namespace

PendingOutput::~PendingOutput() {
    if (fd_ >= 0) close(fd_);
    if (!temp_.empty()) {
        unlink(temp_.c_str());
        Unguard();
    }
}

bool PendingOutput::Begin(const std::string& path, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        error = path + " is a directory";
        return false;
    }
    const fs::path target(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string name = target.filename().string();
    // For "out.yafa" the pattern is ".out.yafa.XXXXXX"; sharing the directory keeps the later
    // rename within one file system.
    name.insert(name.begin(), '.');
    name += ".XXXXXX";
    std::string pattern = (dir / name).string();
    if (pattern.size() >= sizeof gPending) {
        error = "the output path is too long: " + path;
        return false;
    }
    fd_ = mkstemp(pattern.data());
    if (fd_ < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    Guard(pattern);
    temp_ = pattern;
    path_ = path;
    // As any other new file: its mode from the umask, not mkstemp's 0600.
    const mode_t mask = umask(0);
    // The umask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0666 & ~022 = 0644.
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return true;
}

bool PendingOutput::Write(std::span<const uint8_t> bytes, std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "cannot write " + path_ + ": " + std::strerror(errno);
            return false;
        }
        done += size_t(n);
    }
    if (fsync(fd_) != 0 || close(fd_) != 0) {
        fd_ = -1;
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    fd_ = -1;
    return true;
}

bool PendingOutput::Commit(std::string& error) {
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // An empty temp_ tells the destructor that nothing is left to delete.
    temp_.clear();
    Unguard();
    return true;
}

}  // namespace yafa::tool

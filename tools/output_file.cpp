#include "tools/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace yafa::tool {
namespace {

namespace fs = std::filesystem;

// The temporary files not yet renamed into place. A slot is claimed by one
// thread (kClaimed), holds a file the handler must remove (kLive), or is free.
// Only lock-free atomics and fixed buffers: the signal handler reads them.
enum SlotState : int { kFree = 0, kClaimed = 1, kLive = 2 };
struct Slot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX];
};
constexpr int kSlots = 64;
Slot gSlots[kSlots];
mode_t gUmask = 022;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void OnSignal(int sig) {
    RemoveTemporaryFiles();
    // The default action then ends the process, so its parent sees the signal.
    signal(sig, SIG_DFL);
    raise(sig);
}

void RemoveAtExit() { RemoveTemporaryFiles(); }

// Signals held off while a temporary file comes into being or goes away, so
// that the handler sees it either listed or not there at all.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kCleanupSignals) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

int ClaimSlot() {
    for (int i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (gSlots[i].state.compare_exchange_strong(expected, kClaimed)) return i;
    }
    return -1;
}

std::string Reason(int err) { return std::strerror(err); }

bool UnderDev(const fs::path& dir) {
    const std::string d = dir.string();
    return d == "/dev" || d.rfind("/dev/", 0) == 0;
}

// The signal handlers and the exit hook that remove this process's unfinished
// temporary files, and nothing else.
void InstallOutputCleanup() {
    gUmask = umask(0);
    umask(gUmask);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kCleanupSignals) sigaddset(&action.sa_mask, sig);
    for (int sig : kCleanupSignals) {
        struct sigaction old {};
        // A signal ignored by whoever started us stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
    std::atexit(RemoveAtExit);
}

}  // namespace

void RemoveTemporaryFiles() {
    for (Slot& slot : gSlots) {
        if (slot.state.load() == kLive) unlink(slot.path);
    }
}

OutputFile::~OutputFile() { Discard(); }

int OutputFile::fd() const { return stream_ != nullptr ? fileno(stream_) : -1; }

void OutputFile::Discard() {
    if (toStdout_) {
        stream_ = nullptr;
        toStdout_ = false;
        return;
    }
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (slot_ >= 0) {
        const SignalsHeld held;
        unlink(gSlots[slot_].path);
        gSlots[slot_].state.store(kFree);
        slot_ = -1;
    }
}

bool OutputFile::Open(const std::string& path, std::string& error) {
    static std::once_flag installed;
    std::call_once(installed, InstallOutputCleanup);
    Discard();
    path_ = path;
    const auto fail = [&](const std::string& why) {
        error = "cannot create " + path + ": " + why;
        return false;
    };
    if (path == "-") {
        if (isatty(STDOUT_FILENO)) {
            error = "standard output is a terminal: send it to a file or a pipe, or give -o FILE";
            return false;
        }
        toStdout_ = true;
        stream_ = stdout;
        return true;
    }
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return fail("it is a directory");
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe (/dev/stdout, /dev/null, a FIFO) takes the bytes as they come.
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return fail(Reason(errno));
        stream_ = fdopen(fd, "wb");
        if (stream_ == nullptr) {
            close(fd);
            return fail(Reason(errno));
        }
        return true;
    }
    if (exists && access(path.c_str(), W_OK) != 0) {
        error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    // A symbolic link stays a link: the file it points to is the one replaced.
    std::error_code ec;
    const fs::path target = exists ? fs::canonical(path, ec) : fs::absolute(path, ec);
    if (ec) return fail(ec.message());
    const fs::path dir = target.parent_path();
    if (!exists && UnderDev(dir)) {
        return fail("/dev holds devices, not files (for standard output give -o -)");
    }
    std::string name = ".";
    name += target.filename().string();
    name += ".yafa-XXXXXX";
    const std::string pattern = (dir / name).string();
    if (pattern.size() >= PATH_MAX) return fail(Reason(ENAMETOOLONG));
    slot_ = ClaimSlot();
    if (slot_ < 0) return fail("too many files being written at once");
    Slot& slot = gSlots[slot_];
    std::memcpy(slot.path, pattern.c_str(), pattern.size() + 1);
    int fd = -1;
    {
        const SignalsHeld held;
        fd = mkostemp(slot.path, O_CLOEXEC);
        if (fd >= 0) slot.state.store(kLive);
    }
    if (fd < 0) {
        const int err = errno;
        slot.state.store(kFree);
        slot_ = -1;
        // The reason names the directory's fault, as creating the file itself would.
        return fail(Reason(err));
    }
    // The mode a new file gets from the umask, or the one the replaced file had.
    fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~gUmask));
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int err = errno;
        close(fd);
        Discard();
        return fail(Reason(err));
    }
    target_ = target.string();
    return true;
}

bool OutputFile::Commit(std::string& error) {
    if (stream_ == nullptr) {
        error = "cannot write " + path_ + ": it was never opened";
        return false;
    }
    if (toStdout_) {
        const bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
        if (!ok) error = "cannot write to standard output: " + Reason(errno);
        stream_ = nullptr;
        return ok;
    }
    const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    int err = errno;
    const bool closed = std::fclose(stream_) == 0;
    if (flushed && !closed) err = errno;
    stream_ = nullptr;
    if (!flushed || !closed) {
        error = "cannot write " + path_ + ": " + Reason(err);
        Discard();
        return false;
    }
    if (slot_ < 0) return true;
    const SignalsHeld held;
    if (rename(gSlots[slot_].path, target_.c_str()) != 0) {
        error = "cannot write " + path_ + ": " + Reason(errno);
        Discard();
        return false;
    }
    gSlots[slot_].state.store(kFree);
    slot_ = -1;
    return true;
}

bool WriteOutputFile(const std::string& path, const void* data, size_t size, std::string& error) {
    OutputFile out;
    if (!out.Open(path, error)) return false;
    if (std::fwrite(data, 1, size, out.stream()) != size) {
        error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    return out.Commit(error);
}

bool PrepareOutputDirectory(const std::string& path, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            error = "cannot write frames into " + path + ": it is not a directory";
            return false;
        }
    } else if (mkdir(path.c_str(), 0777) != 0) {
        error = "cannot create the directory " + path + ": " + Reason(errno);
        return false;
    }
    if (access(path.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write frames into " + path + ": " + Reason(errno);
        return false;
    }
    return true;
}

}  // namespace yafa::tool

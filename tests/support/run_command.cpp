/*
 * Runs a program in a forked child whose standard streams are files in a temporary directory, so a
 * large output cannot block on a full pipe. The constructor starts the child; Wait reaps it first
 * and reads the files afterwards, when they are complete.
 */
#include "support/run_command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace yafa::test {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

Process::Process(const std::vector<std::string>& args, const std::string& input) : dir_(std::make_unique<TempDir>()) {
    const std::string in = dir_->Write("stdin", {reinterpret_cast<const uint8_t*>(input.data()), input.size()});
    const std::string out = (dir_->path() / "stdout").string();
    const std::string err = (dir_->path() / "stderr").string();
    // The pointers borrow from args and are built before the fork, so the child need not allocate
    // memory before exec.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // As a shell starts a command in the foreground: signals at their
        // defaults, whatever this process ignores or holds off.
        for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                            open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        for (int i = 0; i < 3; ++i) {
            if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(126);
            close(fds[i]);
        }
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit keeps the child from running exit handlers and
        // flushing stdio buffers copied from the parent.
        _exit(127);
    }
}

Process::~Process() {
    // Blocks until the child ends, so its directory outlives it and no zombie is left.
    if (pid_ > 0) Wait();
}

CommandResult Process::Wait() {
    CommandResult r;
    // Covers both a failed fork and a repeated call: the result is the default one, with status -1
    // and empty output.
    if (pid_ <= 0) return r;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return r;
    }
    // Marks the child as reaped, so the destructor does not wait on a number the system may have
    // reused.
    pid_ = -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = ReadAll((dir_->path() / "stdout").string());
    r.err = ReadAll((dir_->path() / "stderr").string());
    return r;
}

CommandResult RunCommand(const std::vector<std::string>& args, const std::string& input) {
    return Process(args, input).Wait();
}

CommandResult RunMeasured(const std::vector<std::string>& args, const std::string& input) {
    const TempDir dir;
    const std::string report = (dir.path() / "rss").string();
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report};
    timed.insert(timed.end(), args.begin(), args.end());
    CommandResult r = RunCommand(timed, input);
    const std::string kb = ReadAll(report);
    // An empty report has no figure to parse. Otherwise the search below starts before the final
    // newline: in "1234\n" it finds none, and npos + 1 wraps to 0, which keeps the whole text.
    if (kb.empty()) r.status = -1;
    // time notes a non-zero exit on a line of its own before the figure.
    r.maxRssKb = kb.empty() ? 0 : std::stol(kb.substr(kb.find_last_of('\n', kb.size() - 2) + 1));
    return r;
}

}  // namespace yafa::test

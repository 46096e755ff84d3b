// Output that is never half-written and never destroys what was there: each
// file is written to a temporary file in the target directory and renamed
// over the target only when complete. Temporary files are removed on failure,
// at exit and on SIGINT, SIGTERM, SIGHUP and SIGQUIT: the first output opened
// installs the handlers, so commands that write nothing keep the defaults.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace yafa::tool {

// Removes every unfinished temporary file now (async-signal-safe).
void RemoveTemporaryFiles();

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // An output never committed leaves no trace.
    ~OutputFile();

    // "-" is standard output (refused when it is a terminal); an existing
    // device or pipe is written directly; anything else goes through a
    // temporary file beside it. False with error ("cannot create PATH: why")
    // when that cannot be done.
    bool Open(const std::string& path, std::string& error);

    // Where the bytes go. Writers that want a descriptor of their own (and
    // close it) take dup(fd()).
    std::FILE* stream() const { return stream_; }
    int fd() const;

    // Flushes and closes the output and renames it over the target.
    bool Commit(std::string& error);

private:
    void Discard();

    std::string path_;    // as the user gave it
    std::string target_;  // the file the rename replaces
    std::FILE* stream_ = nullptr;
    int slot_ = -1;        // the temporary file's entry in the cleanup table
    bool toStdout_ = false;
};

// The whole of path, size bytes, through an OutputFile; false with error set.
bool WriteOutputFile(const std::string& path, const void* data, size_t size, std::string& error);

// Prepares a directory for one file per frame: an existing one, or a new one
// whose parent exists (parents are never created). False with error set.
bool PrepareOutputDirectory(const std::string& path, std::string& error);

}  // namespace yafa::tool

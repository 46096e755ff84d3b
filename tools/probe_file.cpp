// The tool's look at a named file, or at standard input held in memory,
// through the standalone host.
#include "tools/probe_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/file_host.h"

namespace yafa::tool {

diagnose::Inspection InspectFile(const std::string& path, bool wantIndices) {
    diagnose::Inspection r;
    uint64_t size = 0;
    if (const auto memory = host::FileHost::MemoryFile(path)) {
        size = memory->size();
    } else {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            r.problem = path + " is a directory, not an animation file";
            return r;
        }
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) {
            r.problem = "cannot open " + path + ": " + std::strerror(errno);
            return r;
        }
        size = uint64_t(st.st_size);
    }
    const host::FileHost host;
    return diagnose::InspectThroughHost(host.services(), path, 0, path, size, wantIndices);
}

}  // namespace yafa::tool

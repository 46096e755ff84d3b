// A host for the plug-in outside Zelvano: its file services over ordinary
// files, and the table InitPlugin receives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "yafa/zvp.h"

namespace yafa::host {

class FileHost {
public:
    // version: the host version the plug-in sees (entry 0 of the table).
    explicit FileHost(int32_t version = 10);
    FileHost(const FileHost&) = delete;
    FileHost& operator=(const FileHost&) = delete;

    const HostServices* services() const { return &services_; }
    // Files opened through this host and not closed yet (all hosts together).
    static int openFiles();

    // From now on, a file opened by this name (through any host) reads these
    // bytes, which must outlive every such open; standard input read into
    // memory, for instance.
    static void ServeFromMemory(const std::string& name, std::span<const uint8_t> bytes);
    // The bytes served under name, if any.
    static std::optional<std::span<const uint8_t>> MemoryFile(const std::string& name);

private:
    HostFileServices fileServices_{};
    HostPluginServices pluginServices_{};
    HostServices services_{};
};

}  // namespace yafa::host

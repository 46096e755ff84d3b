// yafa check over a file made of the input: whatever the file holds, the
// strict reading ends, touches nothing outside its blocks, and names every
// finding on one line of its own.
//
// Input: the file itself.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "fuzz_input.h"
#include "host/file_host.h"
#include "tools/format_check.h"

namespace {

using yafa::fuzz::Check;

// Every frame is decoded: headers that ask for more pixels than this, all
// frames together, are left to the plug-in's own target.
constexpr uint64_t kPixelBudget = uint64_t{1} << 25;

uint32_t BE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// The largest frames x pixels that any INFO chunk in the file asks for.
uint64_t PixelsAskedFor(std::span<const uint8_t> file) {
    uint64_t most = 0;
    for (size_t at = 0; at + 8 + 14 <= file.size(); ++at) {
        if (std::memcmp(file.data() + at, "INFO", 4) != 0) continue;
        const uint8_t* info = file.data() + at + 8;
        const uint64_t frames = uint64_t(BE16(info + 8)) + 2;
        most = std::max(most, uint64_t(BE16(info)) * BE16(info + 2) * frames);
    }
    return most;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> file(data, size);
    if (PixelsAskedFor(file) > kPixelBudget) return 0;
    const std::string name = "fuzz input";
    yafa::host::FileHost::ServeFromMemory(name, file);
    const yafa::tool::CheckResult result = yafa::tool::CheckFile(name);
    for (const yafa::tool::Finding& f : result.findings) {
        Check(!f.text.empty(), "a finding without words");
        Check(f.text.find('\n') == std::string::npos, "a finding of more than one line");
    }
    Check(!result.refused() || result.departs(), "a refusal that is not among the findings");
    return 0;
}

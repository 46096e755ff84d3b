// The XPKF container reader over the memory host.
//
// Input: mode byte, read limit byte, then the container as it follows its
// "XPKF" tag. With mode bit 1 every ReadFile call delivers at most read
// limit + 1 bytes; with mode bit 2 ReadByte gives 0 past the end.
#include <vector>

#include "fuzz_input.h"
#include "support/memory_host.h"
#include "unpack/xpkf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using yafa::fuzz::Check;
    yafa::fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.U8();
    const uint8_t limit = input.U8();
    yafa::test::MemoryHost host;
    if (mode & 2) host.readLimit = limit + 1;
    if (mode & 4) host.endOfFileByte = 0;
    std::vector<uint8_t> file = {'X', 'P', 'K', 'F'};
    const std::vector<uint8_t> rest = input.Rest();
    file.insert(file.end(), rest.begin(), rest.end());
    host.AddFile("c", std::move(file));

    yafa::HostFile f = host.Open("c");
    uint8_t tag[4];
    f.Read(tag);
    yafa::Block out;
    yafa::Block in;
    uint32_t length = 0;
    if (yafa::UnpackXpkf(f, out, in, length)) Check(length <= out.size(), "length past the block");
    f.Close();
    Check(host.openFiles() == 0, "file left open");
    return 0;
}

// The XPKF container reader over the memory host, and round trips through
// the container writer.
//
// Input: mode byte, then
// - read (mode bit 0 clear): read limit byte, then the container as it
//   follows its "XPKF" tag. With mode bit 1 every ReadFile call delivers at
//   most read limit + 1 bytes.
// - round trip (mode bit 0 set): packer byte, chunk size (16 bits), extension
//   length byte, then the payload.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "support/memory_host.h"
#include "unpack/fast_pack.h"
#include "unpack/nuke_pack.h"
#include "unpack/rake_pack.h"
#include "unpack/xpkf.h"
#include "unpack/xpkf_pack.h"

namespace {

using yafa::fuzz::Check;

bool Unpack(yafa::test::MemoryHost& host, yafa::Block& out, uint32_t& length) {
    yafa::HostFile file = host.Open("c");
    uint8_t tag[4];
    file.Read(tag);
    const bool ok = yafa::UnpackXpkf(file, out, length);
    file.Close();
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    yafa::fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.U8();
    yafa::test::MemoryHost host;
    yafa::Block out;
    uint32_t length = 0;
    if ((mode & 1) == 0) {
        const uint8_t limit = input.U8();
        if (mode & 2) host.readLimit = limit + 1;
        std::vector<uint8_t> file = {'X', 'P', 'K', 'F'};
        const std::vector<uint8_t> rest = input.Rest();
        file.insert(file.end(), rest.begin(), rest.end());
        host.AddFile("c", std::move(file));
        if (Unpack(host, out, length)) Check(length <= out.size(), "length past the block");
        Check(host.openFiles() == 0, "file left open");
        return 0;
    }
    struct Packer {
        const char* id;
        yafa::ChunkPacker pack;
    };
    const Packer packers[] = {{"FAST", &yafa::PackFastChunk}, {"NUKE", &yafa::PackNukeChunk},
                              {"RAKE", &yafa::PackRakeChunk}, {"FAST", nullptr}};
    const uint8_t which = input.U8();
    const Packer& packer = packers[which % std::size(packers)];
    yafa::XpkfPackOptions options;
    std::memcpy(options.packerId, packer.id, 4);
    options.packer = packer.pack;
    options.chunkSize = 1 + input.U16() % 32768;
    options.longHeaders = (which & 0x80) != 0;
    options.extensionLength = input.U8();
    const std::vector<uint8_t> payload = input.Rest();
    host.AddFile("c", yafa::PackXpkf(payload, options));
    Check(Unpack(host, out, length), "a written container does not read");
    Check(length == payload.size() && length <= out.size(), "container length");
    Check(payload.empty() || std::memcmp(out.data(), payload.data(), payload.size()) == 0,
          "a written container reads as other bytes");
    return 0;
}

// The S404 stream decoder alone, and round trips through its packer.
//
// Input: mode byte, then
// - decode (mode bit 0 clear): unpacked length and end offset (32 bits
//   each), then the stream. The output block is exactly the unpacked length,
//   which is kept within what a stream of that size can give.
// - round trip (mode bit 0 set): offset width byte, then the payload.
#include <algorithm>
#include <vector>

#include "fuzz_input.h"
#include "unpack/s404.h"
#include "pack/s404_pack.h"

namespace {

constexpr uint64_t kLargestOutput = uint64_t{1} << 22;

uint32_t BE32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t{v[at]} << 24 | uint32_t{v[at + 1]} << 16 | uint32_t{v[at + 2]} << 8 | v[at + 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using yafa::fuzz::Check;
    yafa::fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.U8();
    if ((mode & 1) == 0) {
        const uint32_t unpacked = input.U32();
        const uint32_t endOffset = input.U32();
        const std::vector<uint8_t> stream = input.Rest();
        const uint64_t most = std::min<uint64_t>(uint64_t{stream.size()} * 256 + 256, kLargestOutput);
        std::vector<uint8_t> out(static_cast<size_t>(unpacked % (most + 1)));
        yafa::DecodeS404(stream, endOffset, out);
        return 0;
    }
    const unsigned widths[] = {0, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const unsigned offsetBits = widths[input.U8() % std::size(widths)];
    const std::vector<uint8_t> payload = input.Rest();
    const std::vector<uint8_t> frame = yafa::PackS404(payload, offsetBits);
    Check(frame.size() >= 16 && BE32(frame, 8) == payload.size(), "S404 frame header");
    const std::vector<uint8_t> stream(frame.begin() + 16, frame.end());
    std::vector<uint8_t> out(payload.size());
    Check(yafa::DecodeS404(stream, BE32(frame, 12), out), "a packed frame does not decode");
    Check(out == payload, "a packed frame decodes to other bytes");
    return 0;
}

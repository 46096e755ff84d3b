// Containers that end early or claim more than their file holds.
#include <gtest/gtest.h>

#include <vector>

#include "writer/yafa_writer.h"
#include "support/heap_watch.h"
#include "support/memory_host.h"
#include "unpack/xpkf.h"

namespace yafa::test {
namespace {

using writer::AppendBE32;
using writer::Bytes;

// The container after its "XPKF" tag: lengths, packer id, flags.
Bytes Header(bool longHeaders) {
    Bytes c;
    AppendBE32(c, 0);
    c.insert(c.end(), {'F', 'A', 'S', 'T'});
    AppendBE32(c, 0);
    c.insert(c.end(), 16, 0);
    c.insert(c.end(), {uint8_t(longHeaders ? XPKF_FLAG_LONG_HEADERS : 0), 0, 0, 0});
    return c;
}

void AppendChunkHeader(Bytes& c, uint8_t type, uint32_t packed, uint32_t unpacked) {
    c.insert(c.end(), {type, 0, 0, 0});
    AppendBE32(c, packed);
    AppendBE32(c, unpacked);
}

struct Result {
    bool ok;
    size_t largest;
};

Result Unpack(MemoryHost& host, const Bytes& container) {
    host.AddFile("c", container);
    HostFile file = host.Open("c");
    Block out;
    uint32_t length = 0;
    LargestAllocation watch;
    Block input;
    const bool ok = UnpackXpkf(file, out, input, length);
    const size_t largest = watch.bytes();
    file.Close();
    return {ok, largest};
}

// A host whose ReadByte gives 0 past the end made every missing chunk
// header read as an empty stored chunk, and the loop never ended.
TEST(XpkfLimits, FileEndingBeforeTheEndChunkFails) {
    for (bool longHeaders : {false, true}) {
        MemoryHost host;
        host.endOfFileByte = 0;
        // Past this many the host gives -1, which ends the old loop too.
        host.endOfFileByteCalls = 1000;
        EXPECT_FALSE(Unpack(host, Header(longHeaders)).ok);
        EXPECT_EQ(host.readsPastEnd, 0);
    }
}

// Nothing after an end chunk's type is used, so a file cut there still ends
// the container; one cut before the type has no end chunk.
TEST(XpkfLimits, EndChunkNeedsOnlyItsType) {
    Bytes c = Header(false);
    MemoryHost host;
    EXPECT_FALSE(Unpack(host, c).ok);
    c.insert(c.end(), {XPKF_CHUNK_END, 0, 0, 0, 0});
    EXPECT_TRUE(Unpack(host, c).ok);
}

// Lengths near 2 GiB in a file of a few bytes reserved the whole output
// block before reading a byte of the chunk.
TEST(XpkfLimits, ChunksClaimingGigabytesReserveOnlyWhatTheFileHolds) {
    for (uint8_t type : {XPKF_CHUNK_PACKED, XPKF_CHUNK_STORED}) {
        SCOPED_TRACE(int(type));
        Bytes c = Header(true);
        const uint32_t unpacked = 0x7FFF0000;
        AppendChunkHeader(c, type, type == XPKF_CHUNK_PACKED ? unpacked / 256 : unpacked, unpacked);
        c.insert(c.end(), 64, 0x11);
        MemoryHost host;
        const Result r = Unpack(host, c);
        EXPECT_FALSE(r.ok);
        if (LargestAllocation::Available()) {
            EXPECT_LT(r.largest, size_t{4} << 20);
        }
    }
}

// Frame lengths are signed 32-bit counts: an output of 2^31 bytes or more
// is refused even when the file backs the expansion.
TEST(XpkfLimits, OutputOfTwoGigabytesIsRefused) {
    Bytes c = Header(true);
    const uint32_t packed = 8u << 20;
    AppendChunkHeader(c, XPKF_CHUNK_PACKED, packed, 0x7FFFF000);
    c.resize(c.size() + packed, 0);
    AppendChunkHeader(c, XPKF_CHUNK_END, 0, 0);
    MemoryHost host;
    const Result r = Unpack(host, c);
    EXPECT_FALSE(r.ok);
    if (LargestAllocation::Available()) {
        EXPECT_LT(r.largest, size_t{9} << 20);
    }
}

}  // namespace
}  // namespace yafa::test

/*
 * Tests UnpackXpkf on containers built byte by byte and on containers written by PackXpkf.
 * Container turns a Header and a list of RawChunks into a file, with lengths that need not match
 * the data, and the fixture's Unpack opens it, consumes the tag and runs the unpacker.
 * ExpectRefused covers the failing cases, and a Gate can make a chosen allocation fail. The
 * fixture records the file position after each unpack, so tests can also check how much was read.
 */
#include "unpack/xpkf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "plugin/allocator.h"
#include "support/memory_host.h"
#include "support/sample_bytes.h"
#include "pack/fast_pack.h"
#include "pack/xpkf_pack.h"

namespace yafa {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low width bytes of v, highest first, and drops what lies above them: 0x10005 at width
// 2 becomes 00 05.
void PutBE(Bytes& out, uint32_t v, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The defaults describe a plain container with short headers. The id goes out as it is, so it must
// be four characters long or everything after it shifts.
struct Header {
    std::string id = "FAST";
    uint8_t flags = 0;
    Bytes extension = {};  // written when flags has XPKF_FLAG_EXTENDED_HEADER
    uint32_t ignored = 0;
    uint8_t skipped = 0;  // the value of every skipped header byte
};

// The lengths are written as given and never checked against data, which lets a test claim sizes
// the bytes do not back. Data must already be padded to a multiple of four for the next chunk
// header to be found.
struct RawChunk {
    uint8_t type;
    uint32_t packedLength;
    uint32_t unpackedLength;
    Bytes data;  // as stored, filler included
};

const RawChunk kEnd = {XPKF_CHUNK_END, 0, 0, {}};

// The fixed part is 36 bytes, with the flags at offset 32. An extension adds a two-byte length at
// 36 and its bytes from 38. Each chunk header is then 8 bytes, or 12 with long headers.
Bytes Container(const Header& h, const std::vector<RawChunk>& chunks) {
    Bytes out = {'X', 'P', 'K', 'F'};
    PutBE(out, h.ignored, 4);
    out.insert(out.end(), h.id.begin(), h.id.end());
    PutBE(out, h.ignored, 4);
    out.insert(out.end(), 16, h.skipped);
    out.push_back(h.flags);
    out.insert(out.end(), 3, h.skipped);
    if (h.flags & XPKF_FLAG_EXTENDED_HEADER) {
        PutBE(out, static_cast<uint32_t>(h.extension.size()), 2);
        out.insert(out.end(), h.extension.begin(), h.extension.end());
    }
    const int width = h.flags & XPKF_FLAG_LONG_HEADERS ? 4 : 2;
    for (const RawChunk& c : chunks) {
        out.push_back(c.type);
        out.insert(out.end(), 3, h.skipped);
        PutBE(out, c.packedLength, width);
        PutBE(out, c.unpackedLength, width);
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

// Counts allocations and fails every one from failFrom on.
struct Gate {
    int calls = 0;
    int failFrom = 1 << 30;
    static bool Allow(void* context) {
        auto* g = static_cast<Gate*>(context);
        // Refused calls are counted too. With failFrom 2, calls 0 and 1 pass and the third is
        // refused, leaving calls at 3.
        return g->calls++ < g->failFrom;
    }
};

class XpkfTest : public ::testing::Test {
protected:
    // The gate outlives a test, but the Gate it points to is a local of that test. An ASSERT that
    // returns early would otherwise leave the allocator calling into a dead object.
    void TearDown() override { SetAllocationGate(nullptr, nullptr); }

    // Opens the bytes as a file, takes the tag as the frame decoder does, and unpacks.
    bool Unpack(const Bytes& file, Block& data, uint32_t& length) {
        host.AddFile("f", file);
        HostFile f = host.Open("f");
        uint8_t tag[4] = {};
        // UnpackXpkf expects the file to stand just after the tag.
        EXPECT_EQ(f.Read(tag), 4u);
        EXPECT_EQ(std::memcmp(tag, "XPKF", 4), 0);
        Block input;
        const bool ok = UnpackXpkf(f, data, input, length);
        // Taken before closing and on failure as well, so tests can see where reading stopped.
        endPosition = f.Tell();
        f.Close();
        return ok;
    }

    // The unpacked bytes, or nothing on failure.
    std::optional<Bytes> Unpack(const Bytes& file) {
        Block data;
        uint32_t length = 0;
        if (!Unpack(file, data, length)) return std::nullopt;
        // An empty result may come with a null block, so no byte range is built from it.
        if (length == 0) return Bytes{};
        // The block also holds a working margin, so it may be larger than the output; only the
        // first length bytes count.
        EXPECT_GE(data.size(), length);
        return Bytes(data.data(), data.data() + length);
    }

    // Failure leaves the length as it was; the block is the caller's working
    // block, untouched only when the container is refused before any chunk.
    // A gate, when given, is installed only for the call.
    void ExpectRefused(const Bytes& file, Gate* gate = nullptr, bool blockKept = false) {
        Block data;
        // Allocated before the gate goes in, so that this block is neither refused nor counted.
        // Its odd size makes a replacement easy to notice.
        ASSERT_TRUE(data.AllocateZeroed(7));
        if (gate) SetAllocationGate(&Gate::Allow, gate);
        uint8_t* const before = data.data();
        uint32_t length = 0xDEADBEEF;
        EXPECT_FALSE(Unpack(file, data, length));
        // Removed before the checks, so later allocations are not refused by a gate meant for the
        // call.
        SetAllocationGate(nullptr, nullptr);
        if (blockKept) {
            EXPECT_EQ(data.data(), before);
            EXPECT_EQ(data.size(), 7u);
        }
        EXPECT_EQ(length, 0xDEADBEEF);
    }

    test::MemoryHost host;
    // Stays at -1 until the first Unpack.
    int64_t endPosition = -1;
};

// Stored data is padded to four bytes: 5 becomes 8 with three filler bytes, 3 becomes 4 with one.
// The filler values F1 to F4 occur nowhere in the data, so any that reach the output show up.
std::vector<RawChunk> TwoStoredChunks() {
    return {{XPKF_CHUNK_STORED, 5, 5, {0x11, 0x12, 0x13, 0x14, 0x15, 0xF1, 0xF2, 0xF3}},
            {XPKF_CHUNK_STORED, 3, 3, {0x21, 0x22, 0x23, 0xF4}},
            kEnd};
}

TEST_F(XpkfTest, TwoStoredChunksUnderEveryHeaderForm) {
    struct Case {
        const char* name;
        Header header;
    };
    const Case cases[] = {
        {"short headers", {}},
        {"long headers", {.flags = XPKF_FLAG_LONG_HEADERS}},
        {"five-byte extension", {.flags = XPKF_FLAG_EXTENDED_HEADER, .extension = {1, 2, 3, 4, 5}}},
        {"long headers and extension",
         {.flags = XPKF_FLAG_LONG_HEADERS | XPKF_FLAG_EXTENDED_HEADER, .extension = {0xFF, 0xFF, 0x0F}}},
        {"ignored numbers and skipped bytes set", {.ignored = 0xFFFFFFFF, .skipped = 0xA5}},
        {"ignored flag bits set", {.flags = 0xFA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Container(c.header, TwoStoredChunks());
        Block data;
        uint32_t length = 0;
        ASSERT_TRUE(Unpack(file, data, length));
        ASSERT_EQ(length, 8u);
        EXPECT_EQ(Bytes(data.data(), data.data() + 8), (Bytes{0x11, 0x12, 0x13, 0x14, 0x15, 0x21, 0x22, 0x23}));
        // Sized for the last chunk: 5 + 3 + the margin.
        EXPECT_EQ(data.size(), 16392u);
        // The rounded data were read (8 and 4 bytes), and nothing behind the end chunk.
        EXPECT_EQ(endPosition, static_cast<int64_t>(file.size()));
    }
    // The first chunk alone sizes the block for 5 bytes and the margin.
    Block first;
    uint32_t length = 0;
    auto chunks = TwoStoredChunks();
    // Leaves the five-byte chunk and the end chunk.
    chunks.erase(chunks.begin() + 1);
    ASSERT_TRUE(Unpack(Container({}, chunks), first, length));
    EXPECT_EQ(length, 5u);
    // 5 + 16384, the margin kept behind the output.
    EXPECT_EQ(first.size(), 16389u);
}

// All six stored bytes are written, but the output advances by only two. The next chunk therefore
// starts at offset 2 and overwrites 0x33 and the bytes after it.
TEST_F(XpkfTest, StoredDataLongerThanTheUnpackedLengthAreCoveredByTheNextChunk) {
    const auto out = Unpack(Container({}, {{XPKF_CHUNK_STORED, 6, 2, {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0, 0}},
                                           {XPKF_CHUNK_STORED, 3, 3, {0x21, 0x22, 0x23, 0}},
                                           kEnd}));
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (Bytes{0x31, 0x32, 0x21, 0x22, 0x23}));
}

TEST_F(XpkfTest, EndChunkFirstGivesNoBlock) {
    Block data;
    // Starts nonzero to show that success sets it to 0.
    uint32_t length = 99;
    ASSERT_TRUE(Unpack(Container({}, {kEnd}), data, length));
    EXPECT_EQ(data.data(), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST_F(XpkfTest, PackerIdsOtherThanTheThreeAreRefusedWithoutAllocating) {
    // The near misses cover case, a single wrong letter and a wrong last byte. The id with a zero
    // byte needs its length given, or the string would stop at three characters.
    for (const std::string& id : {std::string("ABCD"), std::string("fast"), std::string("FASt"), std::string("XPKF"),
                                  std::string("NUK\0", 4), std::string("RAK ")}) {
        SCOPED_TRACE(id);
        Gate gate;
        ExpectRefused(Container({.id = id}, TwoStoredChunks()), &gate, true);
        EXPECT_EQ(gate.calls, 0);
    }
}

TEST_F(XpkfTest, EveryPackerIdTakesStoredChunks) {
    for (const char* id : {"FAST", "NUKE", "RAKE"}) {
        SCOPED_TRACE(id);
        const auto out = Unpack(Container({.id = id}, TwoStoredChunks()));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), 8u);
    }
}

// A stored chunk, then a FAST chunk that writes 271 bytes of 'A' for one byte
// of region: 'A' and 15 copies of 18 at offset 1.
RawChunk SpillingFastChunk() {
    // The packed length of 33 is 1 + 15 * 2 + 2 bytes; the last three zeros are filler up to 36.
    Bytes data = {'A'};
    for (int i = 0; i < 15; ++i) data.insert(data.end(), {0x00, 0x10});
    data.insert(data.end(), {0x7F, 0xFF, 0, 0, 0});
    return {XPKF_CHUNK_PACKED, 33, 1, data};
}

TEST_F(XpkfTest, InputBlockThatCannotBeAllocatedReleasesTheOutput) {
    const Bytes file = Container({}, {{XPKF_CHUNK_STORED, 4, 4, {1, 2, 3, 4}}, SpillingFastChunk(), kEnd});
    // Allocations: the output for the stored chunk, its growth for the packed one, then the input block.
    Gate gate{.failFrom = 2};
    ExpectRefused(file, &gate);
    // Exactly three calls means nothing more was requested after the refusal.
    EXPECT_EQ(gate.calls, 3);
}

// A first run under a gate that refuses nothing counts the allocations. The same file is then
// unpacked once for each of them, with that one and all later ones failing.
TEST_F(XpkfTest, FailsCleanlyWhicheverAllocationFails) {
    const Bytes frame = test::MakeSample(test::Sample::Text, 100000);
    const Bytes file = PackXpkf(frame, {.packer = &PackFastChunk, .chunkSize = 10000});
    Gate count;
    SetAllocationGate(&Gate::Allow, &count);
    ASSERT_EQ(Unpack(file), frame);
    SetAllocationGate(nullptr, nullptr);
    // The frame makes ten chunks; a low count would mean the sweep below covers too little.
    ASSERT_GT(count.calls, 10);
    for (int k = 0; k < count.calls; ++k) {
        SCOPED_TRACE(k);
        Gate gate{.failFrom = k};
        ExpectRefused(file, &gate);
    }
}

// A good stored chunk comes first, so the refusal happens when output already exists.
TEST_F(XpkfTest, OddChunkTypesAreRefused) {
    for (uint8_t type : {2, 3, 14, 16, 0x80, 0xFF}) {
        SCOPED_TRACE(static_cast<int>(type));
        ExpectRefused(Container({}, {{XPKF_CHUNK_STORED, 4, 4, {1, 2, 3, 4}}, {type, 0, 4, {}}, kEnd}));
    }
}

// The margin is 16384, so 4 unpacked bytes allow 16388 stored ones, and 4 stored bytes allow 4 *
// 256 = 1024 unpacked. The last two cases target 32-bit wraparound: 0xFFFFC000 + 0x4000 would
// become 0, and rounding 0xFFFFFFFF up to a multiple of four would also give 0, making huge
// lengths look small.
TEST_F(XpkfTest, LengthLimits) {
    struct Case {
        const char* name;
        uint8_t flags;
        RawChunk chunk;
        bool ok;
    };
    const Case cases[] = {
        {"stored data as long as the unpacked length plus the margin", 0,
         {XPKF_CHUNK_STORED, 16388, 4, Bytes(16388, 7)}, true},
        {"stored data longer than that", 0, {XPKF_CHUNK_STORED, 16389, 4, Bytes(16392, 7)}, false},
        {"unpacked 256 times the stored data", 0, {XPKF_CHUNK_STORED, 4, 1024, Bytes(4, 7)}, true},
        {"unpacked more than 256 times the stored data", 0, {XPKF_CHUNK_STORED, 4, 1025, Bytes(4, 7)}, false},
        {"unpacked bytes from no data", 0, {XPKF_CHUNK_STORED, 0, 1, {}}, false},
        {"unpacked more than 256 times the packed data", 0, {XPKF_CHUNK_PACKED, 2, 1025, {0, 0, 0, 0}}, false},
        {"sum with the margin passing 32 bits", XPKF_FLAG_LONG_HEADERS,
         {XPKF_CHUNK_STORED, 0xFFFFFF00, 0xFFFFC000, {}}, false},
        {"rounded data passing 32 bits", XPKF_FLAG_LONG_HEADERS,
         {XPKF_CHUNK_PACKED, 0xFFFFFFFF, 0xFFFFFFFF, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = Unpack(Container({.flags = c.flags}, {c.chunk, kEnd}));
        EXPECT_EQ(out.has_value(), c.ok);
        if (out) {
            // Only the size is compared, since a stored chunk may claim more bytes than it
            // supplies.
            EXPECT_EQ(out->size(), c.chunk.unpackedLength);
        }
    }
}

TEST_F(XpkfTest, HostsThatGiveShortCountsAreReadOn) {
    // Reads return at most a few bytes each: headers, packed data and stored
    // data still arrive whole, since only a read that gives nothing ends them.
    Bytes stored(100);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i);
    const Bytes file = Container({}, {SpillingFastChunk(), {XPKF_CHUNK_STORED, 100, 100, stored}, kEnd});
    // Read without a limit first, as the result every limited read must reproduce.
    const auto whole = Unpack(file);
    ASSERT_TRUE(whole);
    // A limit of 1 splits every multi-byte field; the larger ones split headers and data at other
    // places.
    for (int32_t limit : {1, 3, 20, 36}) {
        host.readLimit = limit;
        EXPECT_EQ(Unpack(file), whole) << limit;
    }
}

TEST_F(XpkfTest, StoredDataCutByTheFileEndFail) {
    // The file ends inside the stored data: no end chunk follows.
    Bytes file = Container({}, {SpillingFastChunk(), {XPKF_CHUNK_STORED, 100, 100, Bytes(36, 0x5E)}});
    ExpectRefused(file);
}

TEST_F(XpkfTest, DecoderFailureFailsTheContainer) {
    // The stored chunk succeeds first, so the decoder's failure has to discard a partly finished
    // output.
    ExpectRefused(Container({}, {{XPKF_CHUNK_STORED, 4, 4, {1, 2, 3, 4}}, {XPKF_CHUNK_PACKED, 1, 1, {0, 0, 0, 0}},
                                 kEnd}));
    // The other packers' decoders are reached through the same path.
    ExpectRefused(Container({.id = "NUKE"}, {{XPKF_CHUNK_PACKED, 1, 1, {0, 0, 0, 0}}, kEnd}));
}

TEST_F(XpkfTest, AMillionEmptyChunksFinish) {
    // An empty stored chunk is 8 zero bytes.
    Bytes file = Container({}, {});
    // The new bytes are zero, which makes them a million chunks that add nothing. The unpacker has
    // to step through them without failing or growing its work per chunk beyond reason.
    file.resize(file.size() + 8 * 1000000);
    const Bytes tail = Container({}, {{XPKF_CHUNK_STORED, 4, 4, {1, 2, 3, 4}}, kEnd});
    // Skips the 36-byte container header and keeps only the chunks.
    file.insert(file.end(), tail.begin() + 36, tail.end());
    const auto out = Unpack(file);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, (Bytes{1, 2, 3, 4}));
}

// The chunk types of a container written with short or long headers.
std::vector<uint8_t> ChunkTypes(const Bytes& file) {
    const bool longHeaders = file[32] & XPKF_FLAG_LONG_HEADERS;
    // The first chunk is at 36, or after the extension: a five-byte one puts it at 38 + 5 = 43.
    size_t pos = file[32] & XPKF_FLAG_EXTENDED_HEADER ? 38 + (file[36] << 8 | file[37]) : 36;
    std::vector<uint8_t> types;
    for (;;) {
        types.push_back(file[pos]);
        if (file[pos] == XPKF_CHUNK_END) return types;
        size_t packed = 0;
        for (int i = 0; i < (longHeaders ? 4 : 2); ++i) packed = packed << 8 | file[pos + 4 + static_cast<size_t>(i)];
        // Data is padded to four bytes, so a packed length of 33 moves on by 36 after the header.
        pos += (longHeaders ? 12 : 8) + ((packed + 3) & ~size_t{3});
    }
}

TEST_F(XpkfTest, RoundTripsThroughTheFastPacker) {
    struct Form {
        const char* name;
        XpkfPackOptions options;
    };
    const Form forms[] = {
        {"short headers", {.packer = &PackFastChunk}},
        {"small chunks", {.packer = &PackFastChunk, .chunkSize = 1000}},
        {"long headers", {.packer = &PackFastChunk, .longHeaders = true}},
        {"long headers, chunks above 65535", {.packer = &PackFastChunk, .chunkSize = 100000, .longHeaders = true}},
        {"extension", {.packer = &PackFastChunk, .chunkSize = 4096, .extensionLength = 5}},
        {"long headers and extension",
         {.packer = &PackFastChunk, .chunkSize = 7777, .longHeaders = true, .extensionLength = 300}},
        {"stored only", {}},
    };
    for (const Form& form : forms) {
        for (test::Sample kind : {test::Sample::Random, test::Sample::Text, test::Sample::Planes,
                                  test::Sample::Repeats, test::Sample::Zeros}) {
            // Zero gives a container without data; 999 and 1001 lie on either side of the
            // 1000-byte chunk size, and 100001 leaves a single byte after a chunk of 100000.
            for (size_t size : {0, 1, 3, 999, 1001, 40000, 100001}) {
                SCOPED_TRACE(testing::Message() << form.name << ", " << test::SampleName(kind) << ", " << size);
                const Bytes frame = test::MakeSample(kind, size, static_cast<uint32_t>(size + 1));
                const Bytes file = PackXpkf(frame, form.options);
                ASSERT_EQ(Unpack(file), frame);
                // The unpacker must stop right at the end of the file, with no bytes left over and
                // none skipped.
                EXPECT_EQ(endPosition, static_cast<int64_t>(file.size()));
            }
        }
    }
}

TEST_F(XpkfTest, MixedStoredAndPackedChunksThatReferToEachOther) {
    // Noise, its repeat (packed only through matches into the chunk before),
    // then zeros: stored, packed, packed.
    const Bytes noise = test::MakeSample(test::Sample::Random, 3000);
    Bytes frame = noise;
    frame.insert(frame.end(), noise.begin(), noise.end());
    frame.insert(frame.end(), 3000, 0);
    const Bytes file = PackXpkf(frame, {.packer = &PackFastChunk, .chunkSize = 3000});
    // Random bytes do not shrink, so the first chunk is stored. The second can be packed only
    // because matches may reach back into output of an earlier chunk, even a stored one.
    EXPECT_EQ(ChunkTypes(file), (std::vector<uint8_t>{XPKF_CHUNK_STORED, XPKF_CHUNK_PACKED, XPKF_CHUNK_PACKED,
                                                       XPKF_CHUNK_END}));
    // 3000 stored bytes leave less than 1000 for the two packed chunks and all headers.
    EXPECT_LT(file.size(), 4000u);
    EXPECT_EQ(Unpack(file), frame);
}

TEST_F(XpkfTest, TruncatedContainersFailUntilTheEndChunksType) {
    const Bytes frame = test::MakeSample(test::Sample::Repeats, 20000);
    const Bytes file = PackXpkf(frame, {.packer = &PackFastChunk, .chunkSize = 3000});
    // With short headers the end chunk takes eight bytes, and its type is the first of them.
    const size_t endType = file.size() - 8;
    ASSERT_EQ(file[endType], XPKF_CHUNK_END);
    // Starts at 4 because the fixture needs the whole tag. Every cut is tried in the header and
    // around the end chunk; between them, steps of 37 keep the test short.
    for (size_t cut = 4; cut < file.size(); cut += cut < 100 || cut > endType - 20 ? 1 : 37) {
        SCOPED_TRACE(cut);
        const auto out = Unpack(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        // A cut of endType leaves the type byte out and fails; endType + 1 includes it and
        // succeeds.
        EXPECT_EQ(out.has_value(), cut > endType);
        if (out) {
            EXPECT_EQ(*out, frame);
        }
    }
}

// Damaged files may still unpack, so neither outcome is required. A reported success must have a
// block that covers its length, and no run may crash.
TEST_F(XpkfTest, DamagedContainersStayInsideTheirBlocks) {
    std::mt19937 rng(5);
    const Bytes frame = test::MakeSample(test::Sample::Text, 30000);
    const Bytes file = PackXpkf(frame, {.packer = &PackFastChunk, .chunkSize = 2000});
    for (int i = 0; i < 1500; ++i) {
        Bytes damaged = file;
        for (int flips = 1 + static_cast<int>(rng() % 6); flips > 0; --flips) {
            // The first four bytes are spared because the fixture checks the tag.
            const size_t at = 4 + rng() % (damaged.size() - 4);
            // Half the changes replace the whole byte, the other half flip one bit; the shift
            // binds tighter than the xor.
            damaged[at] = rng() % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(damaged[at] ^ 1u << rng() % 8);
        }
        // Long headers would let one flipped bit ask for gigabytes.
        damaged[32] &= static_cast<uint8_t>(~XPKF_FLAG_LONG_HEADERS);
        // A quarter of the files are also cut short, keeping at least the tag.
        if (rng() % 4 == 0) damaged.resize(4 + rng() % (damaged.size() - 4));
        Block data;
        uint32_t length = 0;
        if (Unpack(damaged, data, length) && length > 0) {
            EXPECT_GE(data.size(), length);
        }
    }
}

}  // namespace
}  // namespace yafa

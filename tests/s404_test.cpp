/*
 * Builds S404 streams bit by bit and compares what the decoder makes of them byte for byte, packs
 * generated data and unpacks it again, and feeds damaged streams in. Bit strings become a block
 * through MakeStream, while Expected works out the same output separately. Decoding takes two
 * paths: Decode runs on a bare block in memory, UnpackFrame and UnpackFile on a framed file behind
 * a memory host. Parse reads packed frames without the decoder, which shows the tokens the packer
 * chose. The allocation tests need their gate set before unpacking and removed afterwards.
 */
#include "unpack/s404.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/allocator.h"
#include "support/memory_host.h"
#include "pack/s404_pack.h"

namespace yafa {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Bits(uint32_t v, unsigned n) {
    std::string s;
    for (unsigned i = n; i-- > 0;) s += (v >> i & 1) ? '1' : '0';
    return s;
}

// A flag bit of 0, then the byte from its top bit: 0x41 becomes 001000001, nine bits.
std::string Literal(uint8_t b) { return "0" + Bits(b, 8); }

struct Stream {
    Bytes block;
    uint32_t end = 0;
};

// Lays out bits (reading order; anything but 0 and 1 is ignored) as the
// decoder takes them: the first word holds the bits that do not fill whole
// words, the further words follow it towards offset 0.
Stream MakeStream(std::string_view text, uint16_t o = 12) {
    std::vector<int> bits;
    for (char c : text)
        if (c == '0' || c == '1') bits.push_back(c - '0');
    const size_t d = bits.size() % 16;
    // At least one further word is laid out, even for fewer than 16 bits, which keeps end at 6 or
    // more, the least the decoder accepts. A single literal has 9 bits: d is 9, words is 1, end is
    // 6 and the further word is all padding.
    const size_t words = std::max<size_t>(1, (bits.size() - d) / 16);
    auto word = [&](size_t from, size_t count) {
        uint16_t w = 0;
        for (size_t i = 0; i < 16; ++i) {
            const size_t at = from + i;
            // Positions past count or past the text give 0, so a partly filled word keeps its bits
            // at the top: 001000001 becomes 0x2080.
            w = static_cast<uint16_t>(w << 1 | (i < count && at < bits.size() ? bits[at] : 0));
        }
        return w;
    };
    Stream s;
    s.end = static_cast<uint32_t>(4 + 2 * words);
    s.block.assign(s.end + 2, 0);
    auto put = [&](size_t at, uint16_t w) {
        s.block[at] = static_cast<uint8_t>(w >> 8);
        s.block[at + 1] = static_cast<uint8_t>(w);
    };
    // Word 1 goes just below the offset width and each later one two bytes lower, the last at
    // offset 0. With two words end is 8, and they land at 2 and 0.
    for (size_t k = 1; k <= words; ++k) put(s.end - 4 - 2 * k, word(d + 16 * (k - 1), 16));
    put(s.end - 4, o);
    put(s.end - 2, word(0, d));
    // The trailer at end says how many bits of the first word count; its high byte stays 0 from
    // the assign above.
    s.block[s.end + 1] = static_cast<uint8_t>(d);
    return s;
}

std::optional<Bytes> Decode(std::span<const uint8_t> block, uint32_t end, size_t unpacked) {
    // The filler makes a byte that a successful decode left unwritten show up in the comparison,
    // unless 0xEE is expected there.
    Bytes out(unpacked, 0xEE);
    if (!DecodeS404(block, end, out)) return std::nullopt;
    return out;
}

std::optional<Bytes> Decode(const Stream& s, size_t unpacked) { return Decode(s.block, s.end, unpacked); }

// The frame as the decoder builds it, from its last byte down.
struct Expected {
    Bytes reversed;
    void Put(uint8_t b) { reversed.push_back(b); }
    // v is the distance back less one, so 0 repeats the newest byte, and v must be below the
    // number of bytes already put. Going byte by byte lets a match read its own output: after 1 2
    // 3 4, Copy(7, 2) appends 2 3 4 2 3 4 2.
    void Copy(size_t length, uint32_t v) {
        for (size_t i = 0; i < length; ++i) reversed.push_back(reversed[reversed.size() - v - 1]);
    }
    Bytes Frame() const { return {reversed.rbegin(), reversed.rend()}; }
};

void PutBE32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The header is 16 bytes: tag, a word that Parse skips, unpacked length and end offset. The end
// offset counts from the first byte after the header, not from the start of the frame.
Bytes Frame(uint32_t unpacked, uint32_t end, const Bytes& block) {
    Bytes f = {'S', '4', '0', '4'};
    PutBE32(f, 0x12345678);
    PutBE32(f, unpacked);
    PutBE32(f, end);
    f.insert(f.end(), block.begin(), block.end());
    return f;
}

uint32_t BE32(const Bytes& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

struct Unpacked {
    bool ok = false;
    Bytes data;
    uint32_t length = 0;
    bool blockEmpty = false;
};

// Puts file into a memory host, reads the tag as the frame fetch does and
// unpacks with the given frame size.
Unpacked UnpackFile(Bytes file, uint32_t frameSize) {
    test::MemoryHost host;
    host.AddFile("f", std::move(file));
    HostFile f = host.Open("f");
    uint8_t tag[4] = {};
    f.Read(tag);
    Block block;
    Block input;
    Unpacked u;
    // A marker value, so that a length the call did not set cannot pass for a real one.
    u.length = 0xDEADBEEF;
    u.ok = UnpackS404(f, frameSize, block, input, u.length);
    u.blockEmpty = !block;
    // The bytes are copied out because the block lives only as long as this call.
    if (block) u.data.assign(block.data(), block.data() + block.size());
    f.Close();
    return u;
}

// A frame as it lies in a BODY, followed by 16 bytes of whatever comes next.
Unpacked UnpackFrame(const Bytes& frame) {
    Bytes file = frame;
    file.insert(file.end(), 16, 0xA7);
    return UnpackFile(file, static_cast<uint32_t>(frame.size()));
}

TEST(S404Decode, WorkedExamples) {
    struct Case {
        const char* name;
        Bytes block;
        size_t unpacked;
        Bytes output;
    };
    // In the first case d is 9, so 0x2080 gives 0 01000001, the literal 0x41, and the word at
    // offset 0, 0x2100, gives 0x42. Output grows downwards, hence 42 41. In the third, 0xE800
    // starts with 111010000 0: length 3, offset 0, three more copies of 0x41.
    const Case cases[] = {
        {"two literals", {0x21, 0x00, 0x00, 0x0C, 0x20, 0x80, 0x00, 0x09}, 2, {0x42, 0x41}},
        {"low bit of the first word joins the next", {0x21, 0x00, 0x00, 0x0C, 0x20, 0x81, 0x00, 0x09}, 2, {0x46, 0x41}},
        {"literal then short match of 3", {0xE8, 0x00, 0x00, 0x0C, 0x20, 0x80, 0x00, 0x09}, 4, {0x41, 0x41, 0x41, 0x41}},
        {"stops once the count is reached", {0x21, 0x00, 0x00, 0x0C, 0x20, 0x80, 0x00, 0x09}, 1, {0x41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.block, 6, c.unpacked), c.output);
        const Unpacked u = UnpackFrame(Frame(static_cast<uint32_t>(c.unpacked), 6, c.block));
        ASSERT_TRUE(u.ok);
        EXPECT_EQ(u.length, c.unpacked);
        EXPECT_EQ(u.data, c.output);
    }
}

TEST(S404Decode, EmptyFrameSucceedsWithoutABlock) {
    // Nothing is decoded, so even a stream that makes no sense is accepted.
    for (const Bytes& block : {Bytes{}, Bytes{0xFF, 0xFF, 0xFF}}) {
        const Unpacked u = UnpackFrame(Frame(0, 0, block));
        EXPECT_TRUE(u.ok);
        EXPECT_EQ(u.length, 0u);
        EXPECT_TRUE(u.blockEmpty);
    }
    const Unpacked packed = UnpackFrame(PackS404({}));
    EXPECT_TRUE(packed.ok);
    EXPECT_EQ(packed.length, 0u);
}

// Each match row is decoded after enough literals to reach its offset and
// before one more literal, which shows that the match took exactly its bits.
TEST(S404Decode, EveryMatchKindAndOffsetClass) {
    struct Case {
        const char* name;
        std::string bits;
        size_t length;
        uint32_t v;
    };
    // The first group is the 9-bit token, the rest its extra bits. In "2 far" the token ends in
    // 10111, the top 5 of 12 offset bits, and 0111000 follows: 23 * 128 + 56 is 3000, on top of
    // the 544 where far offsets begin. The 543 row is 23 + 255 + 255 + 10.
    const Case cases[] = {
        {"2 short", "110010010 1", 2, 5},
        {"3 near", "111001000 01100", 3, 300},
        {"2 far", "110110111 0111000", 2, 544 + 3000},
        {"5 short", "101010110 011", 5, 19},
        {"7 near", "101110011 1010100", 7, 500},
        {"4 far, largest at o = 12", "101001111 111111111", 4, 544 + 4095},
        {"8 short", "100100000 100000", 8, 0},
        {"22 near", "100111100 011111 1111", 22, 543},
        {"15 far", "100101111 000000000000", 15, 544},
        {"23 short", "100000000 000 0111111", 23, 31},
        {"100 near", "100001001 101 0000000 0001", 100, 33},
        {"278 far, one extension of 0", "100011111 111 00000000 1000111 001000", 278, 1000},
        {"543, extensions 255 and 10", "100011111 111 11111111 00001010 0100000", 543, 0},
        {"788, extensions 255 255 0", "100011111 111 11111111 11111111 00000000 0100000", 788, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Expected e;
        std::string bits;
        for (uint32_t i = 0; i <= c.v; ++i) {
            // i * 7 alone would repeat every 256 bytes and hide an offset that is wrong by 256;
            // adding i / 256 sets the blocks apart, so byte 0 is 3 and byte 256 is 4.
            const auto b = static_cast<uint8_t>(i * 7 + i / 256 + 3);
            bits += Literal(b);
            e.Put(b);
        }
        bits += c.bits;
        e.Copy(c.length, c.v);
        bits += Literal(0xA5);
        e.Put(0xA5);
        const Stream s = MakeStream(bits);
        EXPECT_EQ(Decode(s, e.reversed.size()), e.Frame());
        // One byte fewer to write: the match no longer fits below the end.
        EXPECT_EQ(Decode(s, c.v + 1 + c.length - 1), std::nullopt);
    }
}

TEST(S404Decode, LiteralRuns) {
    struct Case {
        std::string head;
        size_t count;
    };
    // The last bit of the token is the top bit of a 5-bit count that starts at 14: 0 with 0000 is
    // 14, 1 with 0000 is 30, 1 with 1111 is 45. The bytes of a run carry no flag bit of their own.
    const Case cases[] = {{"100111110 0000", 14}, {"100111111 0000", 30}, {"100111111 1111", 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Expected e;
        std::string bits = c.head;
        for (size_t i = 0; i < c.count; ++i) {
            const auto b = static_cast<uint8_t>(0x30 + i);
            bits += Bits(b, 8);
            e.Put(b);
        }
        bits += Literal(0x5A);
        e.Put(0x5A);
        const Stream s = MakeStream(bits);
        EXPECT_EQ(Decode(s, c.count + 1), e.Frame());
        // A run that does not fit is refused as a whole, not cut to the room left.
        EXPECT_EQ(Decode(s, c.count - 1), std::nullopt);
    }
}

TEST(S404Decode, FarOffsetsWrapAt16Bits) {
    // 544 + 64994 is 65538, which is offset 2.
    const uint32_t u = 64994;
    Expected e;
    std::string bits;
    for (uint8_t b : {1, 2, 3, 4}) {
        bits += Literal(b);
        e.Put(b);
    }
    // Length 7, far, with the top 3 of the 16 offset bits in the token.
    bits += "101 11 1" + Bits(u >> 13, 3) + Bits(u & 0x1FFF, 13);
    e.Copy(7, 2);
    EXPECT_EQ(Decode(MakeStream(bits, 16), e.reversed.size()), e.Frame());
}

TEST(S404Decode, OddEndOffsetAndBytesBelowTheStream) {
    const Bytes frame = {9, 8, 7, 9, 8, 7, 9, 8, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes packed = PackS404(frame);
    const Bytes stream(packed.begin() + 16, packed.end());
    for (size_t shift : {1, 2, 3}) {
        // The filler goes in front of the stream, so the end offset has to grow by the same
        // amount. Decoding must stop on the byte count before it gets down to the filler.
        Bytes block(shift, 0xC3);
        block.insert(block.end(), stream.begin(), stream.end());
        EXPECT_EQ(Decode(block, BE32(packed, 12) + static_cast<uint32_t>(shift), frame.size()), frame);
    }
}

TEST(S404Decode, RefusesStreamsThatLeaveTheirBlocks) {
    const Bytes example = {0xE8, 0x00, 0x00, 0x0C, 0x20, 0x80, 0x00, 0x09};
    auto withOffsetWidth = [&](uint16_t o) {
        Bytes b = example;
        b[2] = static_cast<uint8_t>(o >> 8);
        b[3] = static_cast<uint8_t>(o);
        return b;
    };
    struct Case {
        const char* name;
        Bytes block;
        uint32_t end;
        size_t unpacked;
    };
    // The example holds 25 bits: 9 for the literal and 10 for the match of 3. A fifth byte would
    // need another 9-bit token, and only 6 bits remain.
    const Case cases[] = {
        {"end offset below 6", example, 5, 4},
        {"end offset 0", example, 0, 4},
        {"end offset 4, the first word enough", {0x00, 0x0C, 0x20, 0x80, 0x00, 0x09}, 4, 1},
        {"trailer past the block", example, 7, 4},
        {"end offset near 2^32", example, 0xFFFFFFFF, 4},
        {"empty block", {}, 6, 4},
        {"offset width 5", withOffsetWidth(5), 6, 4},
        {"offset width 17", withOffsetWidth(17), 6, 4},
        {"offset width 0", withOffsetWidth(0), 6, 4},
        {"offset width 0xFFFF", withOffsetWidth(0xFFFF), 6, 4},
        {"needs a word below offset 0", example, 6, 5},
        {"match longer than what is left", example, 6, 3},
        // The match's extra bit set: offset 1 with only one byte written.
        {"match reaching above the end", {0xE8, 0x80, 0x00, 0x0C, 0x20, 0x80, 0x00, 0x09}, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c.block, c.end, c.unpacked), std::nullopt);
        // Here 16 bytes of 0xA7 follow the block, so some cases fail for another reason: with end
        // 7 the trailer is inside the input, but the offset width is then read as 0x0C20.
        EXPECT_FALSE(UnpackFrame(Frame(static_cast<uint32_t>(c.unpacked), c.end, c.block)).ok);
    }
    // The counterpart of the "end offset 4" case: the same six bytes with one word below them
    // reach end offset 6 and decode.
    EXPECT_EQ(Decode(Bytes{0, 0, 0x00, 0x0C, 0x20, 0x80, 0x00, 0x09}, 6, 1), Bytes{0x41});
    // 6 and 16 are the ends of the accepted range. The match is a short one that takes no bits
    // from the offset width, so the output stays the same.
    EXPECT_EQ(Decode(withOffsetWidth(6), 6, 4), (Bytes{0x41, 0x41, 0x41, 0x41}));
    EXPECT_EQ(Decode(withOffsetWidth(16), 6, 4), (Bytes{0x41, 0x41, 0x41, 0x41}));
}

TEST(S404Decode, LongMatchExtensionsStopAtTheRemainingCount) {
    // A literal, then a long match whose extensions are all 255 until the
    // stream runs out: it must fail, never overrun.
    std::string bits = Literal(1) + "100011111 111";
    for (int i = 0; i < 200; ++i) bits += "11111111";
    // All 200 extensions add up to 23 + 201 * 255, or 51278, so with 100000 bytes to fill the
    // stream ends first. With 1000, the third extension already brings the length to 1043, more
    // than the 999 bytes left.
    EXPECT_EQ(Decode(MakeStream(bits), 100000), std::nullopt);
    EXPECT_EQ(Decode(MakeStream(bits), 1000), std::nullopt);
}

// Counts allocations and fails the one numbered failAt (none when negative).
struct AllocationCounter {
    int calls = 0;
    int failAt = -1;
    static bool Gate(void* context) {
        auto* self = static_cast<AllocationCounter*>(context);
        // Calls are numbered from 0, and the numbered one is refused by returning false. A failAt
        // of -1 matches no call, since calls starts at 0.
        return self->calls++ != self->failAt;
    }
};

class S404Unpack : public ::testing::Test {
protected:
    void SetUp() override { SetAllocationGate(&AllocationCounter::Gate, &counter_); }
    // The gate holds a pointer into this fixture, so it must be gone before the fixture is
    // destroyed.
    void TearDown() override { SetAllocationGate(nullptr, nullptr); }
    AllocationCounter counter_;
};

TEST_F(S404Unpack, RefusesImpossibleLengthsBeforeAllocatingThem) {
    const Bytes block = {0x21, 0x00, 0x00, 0x0C, 0x20, 0x80, 0x00, 0x09};
    const Bytes frame = Frame(2, 6, block);
    // The input block: the 8 stream bytes and the 16 that follow the frame.
    const uint32_t inputSize = static_cast<uint32_t>(block.size() + 16);

    // Assigning a fresh value resets the count but keeps the address that the gate was given.
    counter_ = {};
    // The input is 24 bytes, so the limit is 256 * 24 + 256, or 6400. That length passes the check
    // and fails only in decoding, after the output block was asked for; 6401 is refused one
    // allocation earlier, which is what the call counts compare.
    EXPECT_FALSE(UnpackFrame(Frame(256 * inputSize + 256, 6, block)).ok);
    const int atLimit = counter_.calls;
    counter_ = {};
    EXPECT_FALSE(UnpackFrame(Frame(256 * inputSize + 257, 6, block)).ok);
    EXPECT_EQ(counter_.calls, atLimit - 1);

    for (uint32_t huge : {0x80000000u, 0xFFFFFFFFu}) {
        counter_ = {};
        EXPECT_FALSE(UnpackFrame(Frame(huge, 6, block)).ok);
        EXPECT_EQ(counter_.calls, atLimit - 1);
    }
    // The same block with its true length unpacks, so the refusals above come from the length
    // alone.
    EXPECT_TRUE(UnpackFrame(frame).ok);
}

TEST_F(S404Unpack, AllocationFailuresLeaveTheResultsUntouched) {
    Bytes data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251 * (i / 700 + 1));
    const Bytes frame = PackS404(data);
    Bytes file = frame;
    file.insert(file.end(), 16, 0);
    // Each round fails one later allocation, until a round has none left to fail and succeeds.
    // That visits every allocation of the call without the test knowing how many there are.
    for (int failAt = 0;; ++failAt) {
        SCOPED_TRACE(failAt);
        test::MemoryHost host;
        host.AddFile("f", file);
        HostFile f = host.Open("f");
        f.Skip(4);
        Block out;
        Block input;
        // An old block of 3 bytes shows whether a failed call replaces the caller's output. It is
        // allocated before the counter is reset, so it does not take a number.
        ASSERT_TRUE(out.AllocateZeroed(3));
        uint32_t length = 77;
        counter_ = {};
        counter_.failAt = failAt;
        const bool ok = UnpackS404(f, static_cast<uint32_t>(frame.size()), out, input, length);
        f.Close();
        if (ok) {
            ASSERT_EQ(length, data.size());
            EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), data);
            // At least allocations 0 and 1 must have been failed on the way here, or the checks
            // below would have tested too little.
            EXPECT_GE(failAt, 2);
            break;
        }
        EXPECT_EQ(length, 77u);
        EXPECT_EQ(out.size(), 3u);
    }
}

TEST_F(S404Unpack, ReadsOnlyWhatTheFrameSizeAndFileGive) {
    Bytes data(3000);
    std::mt19937 rng(7);
    for (auto& b : data) b = static_cast<uint8_t>(rng() % 16);
    const Bytes frame = PackS404(data);
    // The last frame of a file: no bytes follow it.
    const Unpacked last = UnpackFile(frame, static_cast<uint32_t>(frame.size()));
    ASSERT_TRUE(last.ok);
    EXPECT_EQ(last.data, data);
    // The input block reaches 16 bytes past the frame, so the frame size may
    // fall short of it by up to 16 and still cover the trailer.
    Bytes followed = frame;
    followed.insert(followed.end(), 16, 0xFF);
    EXPECT_EQ(UnpackFile(followed, static_cast<uint32_t>(frame.size() - 16)).data, data);
    // One byte less cuts off the last byte of the trailer, the one with the bit count.
    EXPECT_FALSE(UnpackFile(followed, static_cast<uint32_t>(frame.size() - 17)).ok);
    // A file cut short.
    EXPECT_FALSE(UnpackFile(Bytes(frame.begin(), frame.end() - 1), static_cast<uint32_t>(frame.size())).ok);
    // Ten bytes end inside the 16-byte header.
    EXPECT_FALSE(UnpackFile(Bytes(frame.begin(), frame.begin() + 10), static_cast<uint32_t>(frame.size())).ok);
}

// What a packed frame holds, token by token, read with the grammar of the
// stream independently of the decoder.
struct Tally {
    std::map<std::string, int> kinds;
    size_t longest = 0;
    uint32_t largestOffset = 0;
    size_t produced = 0;
};

// Flattens the stream into single bits in reading order, then walks the tokens. It takes a
// well-formed frame and does not check the header; a token that runs past the bits throws from
// at() and fails the test.
Tally Parse(const Bytes& frame) {
    const uint32_t unpacked = BE32(frame, 8);
    const uint32_t p = BE32(frame, 12);
    const uint8_t* b = frame.data() + 16;
    const unsigned o = b[p - 4] << 8 | b[p - 3];
    const unsigned d = b[p + 1] & 15;
    std::vector<int> bits;
    const unsigned first = b[p - 2] << 8 | b[p - 1];
    for (unsigned i = 0; i < d; ++i) bits.push_back(first >> (15 - i) & 1);
    // Starts just below the offset width and goes down to offset 0, the reverse of how the words
    // lie in memory.
    for (size_t w = p - 4; w >= 2; w -= 2) {
        const unsigned word = b[w - 2] << 8 | b[w - 1];
        for (unsigned i = 0; i < 16; ++i) bits.push_back(word >> (15 - i) & 1);
    }
    size_t at = 0;
    auto take = [&](unsigned k) {
        uint32_t v = 0;
        for (unsigned i = 0; i < k; ++i) v = v << 1 | static_cast<uint32_t>(bits.at(at++));
        return v;
    };
    // The same three classes serve all match kinds: 5 offset bits for 0 to 31, 9 bits for 32 to
    // 543, and o bits from 544 up. Far values are not wrapped to 16 bits here.
    auto cls = [](uint32_t v) { return v < 32 ? "short" : v < 544 ? "near" : "far"; };
    Tally t;
    auto match = [&](const std::string& kind, size_t length, uint32_t v) {
        ++t.kinds[kind + " " + cls(v)];
        t.longest = std::max(t.longest, length);
        t.largestOffset = std::max(t.largestOffset, v);
        t.produced += length;
    };
    while (t.produced < unpacked) {
        const uint32_t x = take(9);
        if (x < 256) {
            ++t.kinds["literal"];
            ++t.produced;
        } else if (x == 318 || x == 319) {
            const uint32_t count = ((x & 1) << 4 | take(4)) + 14;
            take(8 * count);
            ++t.kinds["run"];
            t.produced += count;
        } else if (x >= 384) {
            const uint32_t v = (x & 32)   ? 544 + ((x & 31) << (o - 5) | take(o - 5))
                               : (x & 16) ? (x & 15) << 1 | take(1)
                                          : 32 + ((x & 15) << 5 | take(5));
            match("2-3", 2 + (x >> 6 & 1), v);
        } else if (x >= 320) {
            const uint32_t v = (x & 8)   ? 544 + ((x & 7) << (o - 3) | take(o - 3))
                               : (x & 4) ? (x & 3) << 3 | take(3)
                                         : 32 + ((x & 3) << 7 | take(7));
            match("4-7", 4 + (x >> 4 & 3), v);
        } else if (x >= 288) {
            uint32_t v = 0;
            if (x & 1) {
                // The token has no room for offset bits here, so a far offset takes all o bits
                // after it.
                v = 544 + take(o);
            } else {
                const uint32_t w = take(6);
                v = (w & 32) ? w & 31 : 32 + (w << 4 | take(4));
            }
            match("8-22", 8 + (x >> 1 & 15), v);
        } else {
            const uint32_t n = (x & 31) << 3 | take(3);
            size_t length = 23 + n;
            if (n == 255) {
                ++t.kinds["extended"];
                // Starting at 255 makes the loop read at least one byte, so a length of exactly
                // 278 still costs an extension of 0.
                uint32_t more = 255;
                while (more == 255) {
                    more = take(8);
                    length += more;
                }
            }
            const uint32_t w = take(7);
            const uint32_t v = (w & 64)   ? 544 + ((w & 63) << (o - 6) | take(o - 6))
                               : (w & 32) ? w & 31
                                          : 32 + (w << 4 | take(4));
            match("long", length, v);
        }
    }
    // A last token that overshoots is not cut, so produced can exceed the unpacked length; callers
    // compare the two.
    return t;
}

Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Bytes TextLike(std::mt19937& rng, size_t n) {
    static const char* const words[] = {"the ", "frame ", "of ", "an ", "animation ", "is ", "packed ", "into ",
                                        "bits ", "and ", "words, ", "then\n", "read ", "back. "};
    std::string s;
    while (s.size() < n) s += words[rng() % std::size(words)];
    return Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// Eight bitplanes of a smooth 320-pixel-wide image, one after the other.
Bytes ImagePlanes(size_t n) {
    Bytes b(n);
    const size_t rowBytes = 40, planeBytes = rowBytes * 200;
    // A plane is 8000 bytes and the set of eight 64000; past that the plane number wraps and the
    // same image begins again.
    for (size_t i = 0; i < n; ++i) {
        const size_t plane = i / planeBytes % 8, y = i % planeBytes / rowBytes, x = i % rowBytes;
        uint8_t v = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const size_t value = (x * 8 + static_cast<size_t>(bit)) / 3 + y / 2 + (y / 16) * (x / 5);
            // Takes one bit of each pixel's value, with the leftmost pixel ending up in the top
            // bit.
            v = static_cast<uint8_t>(v << 1 | (value >> plane & 1));
        }
        b[i] = v;
    }
    return b;
}

Bytes Runs(std::mt19937& rng, size_t n) {
    Bytes b;
    while (b.size() < n) b.insert(b.end(), std::min<size_t>(n - b.size(), 1 + rng() % 300), static_cast<uint8_t>(rng()));
    return b;
}

// A random block of period bytes, repeated; the packer can only refer back
// exactly that far.
Bytes Repeats(std::mt19937& rng, size_t period, size_t n) {
    const Bytes unit = RandomBytes(rng, period);
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = unit[i % period];
    return b;
}

void ExpectRoundTrip(const Bytes& data, unsigned offsetBits = 0) {
    const Bytes frame = PackS404(data, offsetBits);
    // 16 bytes of header, then the smallest stream: end offset 6 and the 2-byte trailer. This
    // holds for empty data as well.
    ASSERT_GE(frame.size(), 24u);
    EXPECT_EQ(BE32(frame, 8), data.size());
    EXPECT_EQ(frame.size(), 16 + BE32(frame, 12) + 2);
    const std::span<const uint8_t> stream(frame.data() + 16, frame.size() - 16);
    EXPECT_EQ(Decode(stream, BE32(frame, 12), data.size()), data);
    const Unpacked u = UnpackFrame(frame);
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(u.length, data.size());
    EXPECT_EQ(u.data, data);
}

TEST(S404RoundTrip, ManyKindsAndSizes) {
    std::mt19937 rng(404);
    // 14 and 45 are the shortest and longest literal run, 46 is one past it, and 65537 is larger
    // than the farthest distance back.
    for (size_t n : {0, 1, 2, 3, 14, 45, 46, 101, 1023, 4097, 65537, 300001}) {
        SCOPED_TRACE(n);
        ExpectRoundTrip(RandomBytes(rng, n));
        ExpectRoundTrip(Bytes(n, 0));
        ExpectRoundTrip(TextLike(rng, n));
        ExpectRoundTrip(ImagePlanes(n));
        ExpectRoundTrip(Runs(rng, n));
    }
}

TEST(S404RoundTrip, RepeatsAtEveryOffsetClassBoundary) {
    std::mt19937 rng(5);
    // The stored offset is the period less one, so the classes change between 32 and 33 and
    // between 544 and 545. 4641 is the first period that 12 offset bits cannot reach, and 65536
    // the last that 16 bits can.
    for (size_t period : {1, 2, 3, 31, 32, 33, 543, 544, 545, 4096, 4641, 65535, 65536, 65537, 70000}) {
        SCOPED_TRACE(period);
        ExpectRoundTrip(Repeats(rng, period, period * 2 + 777));
    }
}

TEST(S404RoundTrip, EveryOffsetWidth) {
    std::mt19937 rng(6);
    Bytes data = TextLike(rng, 30000);
    // Referring back 9000 bytes needs 8999 - 544, or 8455, which takes 14 offset bits; narrower
    // widths have to pack this part without it.
    const Bytes tail = Repeats(rng, 9000, 30000);
    data.insert(data.end(), tail.begin(), tail.end());
    for (unsigned o = 6; o <= 16; ++o) {
        SCOPED_TRACE(o);
        ExpectRoundTrip(data, o);
        // The largest far value is 544 + 2^o - 1.
        EXPECT_LE(Parse(PackS404(data, o)).largestOffset, 543 + (1u << o));
    }
    EXPECT_THROW(PackS404(data, 5), std::invalid_argument);
    EXPECT_THROW(PackS404(data, 17), std::invalid_argument);
}

TEST(S404RoundTrip, CoversEveryTokenKind) {
    std::mt19937 rng(11);
    Bytes data;
    auto add = [&](const Bytes& part) { data.insert(data.end(), part.begin(), part.end()); };
    add(TextLike(rng, 20000));
    add(RandomBytes(rng, 3000));
    add(ImagePlanes(64000));
    add(Runs(rng, 20000));
    add(Bytes(5000, 0x11));
    for (size_t period : {6, 9, 20, 120, 400, 1000, 9000}) {
        add(Repeats(rng, period, period * 3));
        add(RandomBytes(rng, 200));
    }
    // The same 300 bytes exactly 65,536 bytes apart: the largest offset.
    const Bytes far = RandomBytes(rng, 300);
    add(far);
    add(RandomBytes(rng, 65536 - far.size()));
    add(far);
    ExpectRoundTrip(data);

    // A round trip alone would also pass for a packer that wrote nothing but literals, so the
    // tokens are counted.
    const Tally t = Parse(PackS404(data));
    EXPECT_EQ(t.produced, data.size());
    for (const char* kind : {"literal", "run", "extended", "2-3 short", "2-3 near", "2-3 far", "4-7 short",
                             "4-7 near", "4-7 far", "8-22 short", "8-22 near", "8-22 far", "long short",
                             "long near", "long far"})
        EXPECT_TRUE(t.kinds.count(kind)) << kind;
    EXPECT_EQ(t.largestOffset, 65535u);
    // The 9000-byte block repeated three times leaves 18000 bytes that a single match can cover.
    EXPECT_GE(t.longest, 5000u);
}

TEST(S404RoundTrip, Compresses) {
    std::mt19937 rng(3);
    const Bytes zeros(200000, 0);
    // One match over 199999 zeros needs 784 extension bytes, so the limit leaves little room
    // beyond that.
    EXPECT_LT(PackS404(zeros).size(), 1000u);
    const Bytes text = TextLike(rng, 200000);
    EXPECT_LT(PackS404(text).size(), text.size() / 3);
    const Bytes planes = ImagePlanes(200000);
    EXPECT_LT(PackS404(planes).size(), planes.size() / 2);
    // Random bytes go mostly into literal runs: little more than 8 bits each.
    const Bytes noise = RandomBytes(rng, 200000);
    // A full run spends 13 + 360 bits on 45 bytes, about 3.6 percent over; single literals would
    // cost 12.5 percent and miss the limit.
    EXPECT_LT(PackS404(noise).size(), noise.size() * 105 / 100);
}

// The results are ignored, since a damaged stream may still decode; a bad access would have to
// show as a crash or in a memory checker.
TEST(S404Robustness, RandomAndMutatedStreamsStayInside) {
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i) {
        Bytes block = RandomBytes(rng, rng() % 200);
        // The range runs from 0 to 7 past the block's size, so ends too low and too high both
        // occur.
        const auto end = static_cast<uint32_t>(rng() % (block.size() + 8));
        // Random bytes seldom form a width from 6 to 16, so three in four of the blocks with room
        // for it get a valid one and reach the token loop.
        if (end >= 4 && end - 4 + 1 < block.size() && rng() % 4 != 0) {
            block[end - 4] = 0;
            block[end - 3] = static_cast<uint8_t>(6 + rng() % 11);
        }
        Bytes out(rng() % 3000);
        DecodeS404(block, end, out);
    }
    const Bytes source = TextLike(rng, 5000);
    const Bytes frame = PackS404(source);
    for (int i = 0; i < 1500; ++i) {
        Bytes mutated = frame;
        for (int k = 0, flips = 1 + static_cast<int>(rng() % 6); k < flips; ++k)
            mutated[16 + rng() % (mutated.size() - 16)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // Cuts the stream but keeps the whole header, so the end offset read from it may point
        // past what is left.
        if (i % 3 == 0) mutated.resize(16 + rng() % (mutated.size() - 16));
        const std::span<const uint8_t> stream(mutated.data() + 16, mutated.size() - 16);
        Bytes out(source.size() + rng() % 64);
        DecodeS404(stream, BE32(mutated, 12), out);
        UnpackFile(mutated, static_cast<uint32_t>(frame.size()));
    }
}

}  // namespace
}  // namespace yafa

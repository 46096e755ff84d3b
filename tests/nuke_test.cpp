/*
 * Checks the NUKE chunk decoder and packer from both ends. Hand-made and token-built streams test
 * the decoder against written-out results, computed results and a plain reference decoder.
 * Generated data then goes through the packer and back, and the packer's choice of matches is seen
 * by changing the bytes a match would copy before decoding. Nearly all of it works on one block
 * layout, with earlier output first, then the region, then room for overrun, and matches may reach
 * back into the earlier output. Random data comes from fixed seeds, so a failing round can be run
 * again.
 */
#include "unpack/nuke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pack/nuke_pack.h"
#include "support/reference_unpack.h"
#include "unpack/nuke_format.h"
#include "unpack/xpkf.h"

namespace yafa {
namespace {

using Bytes = std::vector<uint8_t>;

// Marks bytes nobody has written. The hand-made cases expect it where an offset 0 match leaves the
// block alone, and just past the last byte the decoder should write, so a literal of this value
// there would hide a mistake.
constexpr uint8_t kFill = 0xEE;

// An output block as the container lays it out: earlier chunks' output,
// then the region, then the margin.
Bytes OutputBlock(const Bytes& earlier, size_t regionLength, uint8_t fill = kFill) {
    // The copy comes first so that the region starts at exactly earlier.size(); resize then fills
    // only the new bytes and leaves the earlier output as it was.
    Bytes block(earlier);
    block.resize(earlier.size() + regionLength + XPKF_OUTPUT_MARGIN, fill);
    return block;
}

// Gives the whole chunk as its packed length. Tests that need a packed length differing from the
// data call UnpackNukeChunk directly.
bool Decode(const Bytes& chunk, Bytes& block, size_t regionStart, size_t regionLength) {
    return UnpackNukeChunk(chunk, static_cast<uint32_t>(chunk.size()), block, regionStart, regionLength);
}

// There is no bounds check: from + n must not exceed the size of b.
Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// Both bounds are inclusive. The packer tests use 0 to 127 and 128 to 255 to get two sets of bytes
// that can't match each other. The distribution works on int because the standard doesn't allow it
// a byte type.
Bytes RandomBytes(size_t n, uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(d(rng));
    return b;
}

// Hand-made chunks, with every byte the decoder writes (also past the
// region) given; kFill stands for bytes that a self-copy leaves alone.
struct HandMadeCase {
    const char* name;
    Bytes chunk;
    size_t regionLength;
    // May be longer than regionLength, since the last literal group can run past the region. It
    // must stay shorter than the region plus the margin, because the test also reads the byte
    // after it.
    Bytes written;
};

TEST(NukeDecoder, DecodesHandMadeChunks) {
    // Words are read from the front, high byte first, and literals from the back towards the
    // front. In the first case 50 00 holds the flags 0 1 0 1: literals, just one, then after the
    // match literals again, just one. No flag precedes a match that follows literals. The nibble 4
    // comes from the low end of 00 00 00 04 and means length 3; the top four bits of 10 00 give
    // offset 1. The literals are 41, the last byte, then 42.
    const HandMadeCase cases[] = {
        {"literal, match of 3 at offset 1, literal",
         {0x50, 0x00, 0x00, 0x00, 0x00, 0x04, 0x10, 0x00, 0x42, 0x41},
         5,
         {0x41, 0x41, 0x41, 0x41, 0x42}},
        {"literal run of 5, match of 6 at offset 5, literal past the region",
         {0x10, 0x00, 0x34, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x28, 0x00, 0x66, 0x65, 0x64, 0x63, 0x62, 0x61},
         11,
         {0x61, 0x62, 0x63, 0x64, 0x65, 0x61, 0x62, 0x63, 0x64, 0x65, 0x61, 0x66}},
        {"offset 0 with nibble 0 keeps the block's bytes",
         {0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x77},
         3,
         {kFill, kFill, 0x77}},
        {"offset 0 with nibble 4",
         {0xA0, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x77},
         4,
         {kFill, kFill, kFill, 0x77}},
        {"offset 0 with nibble 10 and count code 11",
         {0xA0, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0xC0, 0x00, 0x77},
         5,
         {kFill, kFill, kFill, kFill, 0x77}},
        {"a run of 4 for a region of 1 ends in the margin",
         {0x00, 0x00, 0x40, 0x00, 0x64, 0x63, 0x62, 0x61},
         1,
         {0x61, 0x62, 0x63, 0x64}},
        {"run codes 00 00 10 give 9 literals",
         {0x00, 0x00, 0x08, 0x00, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         9,
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = OutputBlock({}, c.regionLength);
        ASSERT_TRUE(Decode(c.chunk, block, 0, c.regionLength));
        EXPECT_EQ(Slice(block, 0, c.written.size()), c.written);
        // The byte after the last expected one must be untouched, so a decoder that copies in wide
        // steps can't spill past the end of the stream's output unnoticed.
        EXPECT_EQ(block[c.written.size()], kFill);
    }
}

// Literal 41, a match at offset 1 with nibble 10, the given count code and
// extension nibbles (all in the first long word), then literal 42.
TEST(NukeDecoder, CountCodesAndExtensionNibblesSetTheLength) {
    // The count code is two bits: 3, 2 and 1 give lengths 4, 5 and 6. Code 0 goes on to extension
    // nibbles, where each 0 adds 15 and the first other value v ends the count with 22 - v. So {0,
    // 0, 0, 8} gives 45 + 14 = 59, and {15} gives 7.
    struct Case {
        uint8_t code;
        std::vector<uint8_t> extension;
        size_t length;
    };
    const Case cases[] = {
        {3, {}, 4},         {2, {}, 5},           {1, {}, 6},
        {0, {15}, 7},       {0, {1}, 21},         {0, {0, 15}, 22},
        {0, {0, 1}, 36},    {0, {0, 0, 0, 8}, 59}, {0, {0, 0, 0, 0, 0, 0, 2}, 110},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        uint32_t nibbles = 10;
        // Nibbles are taken from the low end of the long word, so the match nibble sits lowest and
        // the extensions follow upwards: {0, 15} makes 00 00 0F 0A. Seven extensions fill the
        // word; an eighth would shift by 32, which is undefined.
        for (size_t i = 0; i < c.extension.size(); ++i) nibbles |= uint32_t{c.extension[i]} << (4 * (i + 1));
        const Bytes chunk = {0x50,
                             0x00,
                             static_cast<uint8_t>(nibbles >> 24),
                             static_cast<uint8_t>(nibbles >> 16),
                             static_cast<uint8_t>(nibbles >> 8),
                             static_cast<uint8_t>(nibbles),
                             0x08,
                             0x00,
                             static_cast<uint8_t>(c.code << 6),
                             0x00,
                             0x42,
                             0x41};
        // One literal, the match and the closing literal. The comparison below takes one byte
        // more, the first of the margin, which must still hold kFill.
        const size_t region = 1 + c.length + 1;
        Bytes block = OutputBlock({}, region);
        ASSERT_TRUE(Decode(chunk, block, 0, region));
        Bytes expected(1 + c.length, 0x41);
        expected.push_back(0x42);
        EXPECT_EQ(Slice(block, 0, region + 1), (expected.push_back(kFill), expected));
    }
}

// One match per nibble at the smallest and the largest offset of its class,
// copied from earlier output, then a literal.
TEST(NukeDecoder, EveryNibbleReachesItsOffsetRange) {
    // An offset is base plus a value of the given number of bits. Nibbles 0 to 3 mean length 2 and
    // 4 to 9 length 3, with no count code; 10 to 15 start at length 4 here. Within one length each
    // base follows the last offset of the class before: 4 bits from 0 end at 15, so the next
    // begins at 16.
    struct Class {
        unsigned bits;
        size_t base;
        size_t length;
    };
    // length 4 for nibbles 10 to 15: 3 plus count code 11.
    const Class classes[16] = {
        {4, 0, 2},     {6, 16, 2},     {8, 80, 2},   {9, 336, 2},   {4, 0, 3},     {7, 16, 3},
        {9, 144, 3},   {11, 656, 3},   {13, 2704, 3}, {14, 10896, 3}, {5, 0, 4},     {7, 32, 4},
        {9, 160, 4},   {11, 672, 4},   {13, 2720, 4}, {14, 10912, 4},
    };
    // One more than the largest offset, 10912 + 16383 = 27295, so even the farthest match starts
    // inside the block, at index 1.
    const size_t start = 27296;
    Bytes earlier(start);
    // i * 7 alone repeats every 256 bytes. Adding i / 251 breaks that up, so a match that is wrong
    // by a multiple of 256 doesn't find the same bytes by chance.
    for (size_t i = 0; i < start; ++i) earlier[i] = static_cast<uint8_t>(i * 7 + i / 251);
    for (uint8_t nibble = 0; nibble < 16; ++nibble) {
        const Class& c = classes[nibble];
        for (const uint32_t value : {0u, (1u << c.bits) - 1}) {
            const size_t offset = c.base + value;
            SCOPED_TRACE(testing::Message() << "nibble " << int{nibble} << " offset " << offset);
            // The value sits at the top of its 16-bit word. For nibble 15 the largest value 16383
            // is shifted left by 2 to FFFC.
            const uint32_t word = value << (16 - c.bits);
            Bytes chunk = {0xA0, 0x00, 0x00, 0x00, 0x00, nibble, static_cast<uint8_t>(word >> 8),
                           static_cast<uint8_t>(word)};
            // Only these nibbles read a count code; C0 00 holds code 11, which makes the length 4.
            if (nibble >= 10) chunk.insert(chunk.end(), {0xC0, 0x00});
            chunk.push_back(0x5A);
            Bytes block = OutputBlock(earlier, c.length + 1);
            Bytes expected = block;
            // Copies byte by byte going forward, as a match must: with offset 1 it repeats bytes
            // it has just written, and with offset 0 it leaves the fill in place. A block copy
            // would give other bytes where the ranges overlap.
            for (size_t i = 0; i < c.length; ++i) expected[start + i] = expected[start + i - offset];
            expected[start + c.length] = 0x5A;
            ASSERT_TRUE(Decode(chunk, block, start, c.length + 1));
            EXPECT_EQ(block, expected);
        }
    }
}

TEST(NukeDecoder, MatchesReachEarlierOutputButNotBeforeTheBlock) {
    // Flag 1, nibble 4, offset 1, then flags 0 1 and the literal 77.
    const Bytes chunk = {0xA0, 0x00, 0x00, 0x00, 0x00, 0x04, 0x10, 0x00, 0x77};
    // The region starts at 1, so offset 1 lands on the 33 before it, and the match then repeats
    // its own output to give three of them.
    Bytes block = OutputBlock({0x33}, 4);
    ASSERT_TRUE(Decode(chunk, block, 1, 4));
    EXPECT_EQ(Slice(block, 0, 5), (Bytes{0x33, 0x33, 0x33, 0x33, 0x77}));

    // The same chunk at the start of a block would read the byte before the block, so it must be
    // refused.
    Bytes empty = OutputBlock({}, 4);
    EXPECT_FALSE(Decode(chunk, empty, 0, 4));
}

// Streams laid out token by token (offset 0 among the matches, runs at the
// chunk's very start, groups and matches of every length around the 16-byte
// steps of the fast loop), decoded by the decoder and its plain form into
// the same blocks: regions that end with the last literal group, inside it
// or before it, blocks that end right there or leave some room or the whole
// margin. Both must give the same verdict and the same block.
TEST(NukeDecoder, AgreesWithThePlainFormOnTokenStreams) {
    std::mt19937 rng(5);
    // Three draws in four give 2 to 16; the rest give 2 to most + 1.
    auto length = [&](size_t most) { return rng() % 4 ? 2 + rng() % 15 : 2 + rng() % most; };
    for (int round = 0; round < 600; ++round) {
        const size_t earlier = round % 4 == 0 ? 0 : rng() % 3000;
        NukeChunkWriter writer;
        size_t made = 0;
        bool afterLiterals = false;
        // Goes on past the planned number of tokens until the stream ends with literals, because a
        // match can't end a chunk. This also makes the output at least one byte, which the
        // remainder by min(made, 20) below relies on.
        for (size_t t = 0, tokens = 1 + rng() % 400; t < tokens || !afterLiterals; ++t) {
            const size_t reach = earlier + made;
            // Literals are forced while nothing lies behind the write position, as a match would
            // have no source, and once the planned tokens are used up. Two literal groups never
            // follow each other, since a match comes after literals without a flag.
            if (!afterLiterals && (reach == 0 || rng() % 2 != 0 || t >= tokens)) {
                const Bytes group = RandomBytes(rng() % 3 ? 1 + rng() % 4 : length(40) - 1, rng());
                writer.Literals(group);
                made += group.size();
                afterLiterals = true;
                continue;
            }
            const size_t n = length(60);
            // The farthest offset depends on the length: 336 + 511 = 847 for length 2 and 10896 +
            // 16383 = 27279 for length 3. It is also kept within the bytes that exist so far.
            const size_t most = std::min<size_t>(reach, n == 2 ? 847 : n == 3 ? 27279 : NUKE_MAX_OFFSET);
            const size_t near = std::min<size_t>(most, 40);
            // One draw in eight is offset 0. The others are split between near distances, where
            // source and output often overlap, and the whole reach.
            const size_t distance = rng() % 8 == 0 ? 0 : rng() % 2 ? rng() % (near + 1) : rng() % (most + 1);
            writer.Match(n, static_cast<uint32_t>(distance));
            made += n;
            afterLiterals = false;
        }
        const Bytes chunk = std::move(writer).Finish();
        const Bytes before = RandomBytes(earlier, rng());
        for (const size_t region : {made, made - rng() % std::min<size_t>(made, 20), rng() % (made + 1)}) {
            for (const size_t margin : {size_t{0}, size_t{1} + rng() % 40, XPKF_OUTPUT_MARGIN}) {
                SCOPED_TRACE(testing::Message() << "round " << round << " region " << region << " of " << made
                                                << " margin " << margin);
                // The fill is random and plain is copied from fast before decoding, so bytes that
                // offset 0 matches leave alone are the same in both blocks and can be compared.
                Bytes fast = OutputBlock(before, region, static_cast<uint8_t>(rng()));
                fast.resize(earlier + region + margin);
                Bytes plain = fast;
                const bool fastOk = Decode(chunk, fast, earlier, region);
                ASSERT_EQ(fastOk, test::ReferenceUnpackNukeChunk(chunk, static_cast<uint32_t>(chunk.size()), plain,
                                                                 earlier, region));
                // With the region as long as the stream's output, decoding must succeed even with
                // no margin at all. Shorter regions may end inside a literal group or a match and
                // then need room that the block may not have, so there only agreement is asked.
                if (region == made) {
                    EXPECT_TRUE(fastOk);
                }
                // After a refusal only the verdicts have to agree; what was written before the
                // stream was given up is not compared.
                if (fastOk) {
                    ASSERT_EQ(fast, plain);
                }
            }
        }
    }
}

// Streams that would leave their blocks; the block is exactly the vector,
// so the sanitizer build also catches a stray access.
TEST(NukeDecoder, RefusesStreamsThatLeaveTheirBlocks) {
    struct Case {
        const char* name;
        Bytes chunk;
        // Kept apart from chunk.size() so that a case can claim more bytes than there are, or cut
        // the chunk short.
        uint32_t packedLength;
        size_t blockSize;
        size_t regionLength;
    };
    // Ten bytes of words and six literals that decode to 12 bytes: 5 literals, a match of 6 and
    // one literal past the region of 11. So packed length 9 cuts into the words, and a block of 11
    // is one byte too small although the region fits.
    const Bytes example = {0x10, 0x00, 0x34, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x28, 0x00, 0x66, 0x65, 0x64, 0x63, 0x62, 0x61};
    const Case cases[] = {
        {"packed length beyond the data", example, 17, 12, 11},
        {"output past the end of the block", example, 16, 11, 11},
        {"packed length cuts into the words", example, 9, 100, 11},
        {"a long word from the literal area", {0x50, 0x00, 0x41}, 3, 100, 2},
        {"a literal from the word stream", {0x40, 0x00}, 2, 100, 1},
        {"a run longer than the literals", {0x00, 0x00, 0x40, 0x00, 0x61, 0x62, 0x63}, 7, 100, 1},
        {"matches that never end the chunk", Bytes(64, 0xFF), 64, 100000, 1000},
        {"run codes that never end the run", Bytes(64, 0x00), 64, 100000, 1000},
        {"region outside the block", example, 16, 10, 11},
        {"empty chunk", {}, 0, 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block(c.blockSize, kFill);
        EXPECT_FALSE(UnpackNukeChunk(c.chunk, c.packedLength, block, 0, c.regionLength));
    }
    // The same stream with one more byte of room is accepted, which shows that the block of 11 was
    // refused for its end and not for the stream.
    Bytes block(12, kFill);
    EXPECT_TRUE(UnpackNukeChunk(example, 16, block, 0, 11));
}

// Packs region after earlier output and decodes it into a container-like
// block; returns the chunk.
Bytes RoundTrip(const Bytes& earlier, const Bytes& region) {
    // The packer gets the earlier output and the region in one buffer, with the region's start, so
    // it can find matches that reach back before the region.
    Bytes source = earlier;
    source.insert(source.end(), region.begin(), region.end());
    const Bytes chunk = PackNukeChunk(source, earlier.size(), region.size());
    Bytes block = OutputBlock(earlier, region.size());
    EXPECT_TRUE(Decode(chunk, block, earlier.size(), region.size()));
    EXPECT_TRUE(std::equal(source.begin(), source.end(), block.begin())) << "region of " << region.size();
    return chunk;
}

// Runs of 1 to 300 equal bytes, the last cut to fit n. Neighbouring runs may draw the same value
// and join.
Bytes Runs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) b.insert(b.end(), std::min<size_t>(n - b.size(), 1 + rng() % 300), static_cast<uint8_t>(rng()));
    return b;
}

// Random pieces copied from 1 byte up to the largest offset back.
Bytes Repeats(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b = RandomBytes(std::min<size_t>(n, 64), seed);
    const size_t distances[] = {1, 2, 3, 7, 16, 80, 336, 847, 1000, 2704, 10896, 27279, 27295};
    while (b.size() < n) {
        const size_t d = distances[rng() % std::size(distances)];
        const size_t len = std::min<size_t>(n - b.size(), 2 + rng() % 40);
        // Until enough bytes exist for the drawn distance, one random byte is added and another
        // distance is drawn, so the large distances come into play only in the longer pieces.
        if (d > b.size()) {
            b.push_back(static_cast<uint8_t>(rng()));
            continue;
        }
        // b grows with every step, so a distance shorter than len repeats the bytes just added:
        // distance 2 gives ABABAB.
        for (size_t i = 0; i < len; ++i) b.push_back(b[b.size() - d]);
        // A random byte after each copy tends to end the match there. It can also take b one byte
        // past n, which the resize below cuts off.
        b.push_back(static_cast<uint8_t>(rng()));
    }
    b.resize(n);
    return b;
}

Bytes Text(size_t n, uint32_t seed) {
    static const char* const words[] = {"the ", "frame ", "delta ", "plane ", "of ", "and ", "palette ",
                                        "animation\n", "chunk ", "a ", "bitplane, ", "colour. "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const std::string w = words[rng() % std::size(words)];
        b.insert(b.end(), w.begin(), w.end());
    }
    b.resize(n);
    return b;
}

// Rows of a bitplane image: each row is the one above with a few bytes changed.
Bytes Planes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    const size_t row = 40;
    // For n up to one row the loop is skipped, so inside it there is always a full row to copy
    // from.
    Bytes b = RandomBytes(std::min(n, row), seed);
    while (b.size() < n) {
        Bytes next(b.end() - static_cast<std::ptrdiff_t>(row), b.end());
        // Flips one bit at a time. The same place may be drawn again, so three is the most bytes
        // that change, not a fixed number.
        for (int k = 0; k < 3; ++k) next[rng() % row] ^= static_cast<uint8_t>(1u << (rng() % 8));
        b.insert(b.end(), next.begin(), next.end());
    }
    b.resize(n);
    return b;
}

TEST(NukeRoundTrip, EveryKindAndSize) {
    using Maker = Bytes (*)(size_t, uint32_t);
    // The makers are plain function pointers. RandomBytes has two more parameters, and a pointer
    // can't use their defaults, so it is wrapped in a lambda.
    const struct {
        const char* name;
        Maker make;
        bool compressible;
    } kinds[] = {
        {"random", [](size_t n, uint32_t s) { return RandomBytes(n, s); }, false},
        {"runs", Runs, true},
        {"repeats", Repeats, true},
        {"text", Text, true},
        {"planes", Planes, true},
    };
    // Starts with the empty region and tiny ones, and goes past the largest offset (27296) and
    // past 16 bits (65539).
    const size_t sizes[] = {0, 1, 2, 3, 4, 5, 7, 16, 33, 100, 1001, 4096, 27296, 65539, 300000};
    for (const auto& kind : kinds) {
        for (const size_t n : sizes) {
            SCOPED_TRACE(testing::Message() << kind.name << " " << n);
            const Bytes data = kind.make(n, static_cast<uint32_t>(n));
            const Bytes chunk = RoundTrip({}, data);
            // Small inputs are left out, because whole words of flags and codes weigh too much
            // there and little has had a chance to repeat.
            if (kind.compressible && n >= 1000) {
                EXPECT_LT(chunk.size(), n / 2);
            }
            // Literals cost 8 bits, their flags and run codes under 1 more.
            EXPECT_LE(chunk.size(), n + n / 8 + 8);
        }
    }
}

TEST(NukeRoundTrip, RegionsAfterEarlierOutput) {
    // Random bytes hardly compress by themselves, so the small chunks asked for below can only
    // come from matches into this earlier output.
    const Bytes earlier = RandomBytes(40000, 1);
    struct Case {
        const char* name;
        size_t from;
        size_t length;
    };
    // Regions that repeat earlier output from various distances back.
    const Case cases[] = {
        {"the last bytes again", 40000 - 5000, 5000},
        {"from the largest offset", 40000 - 27295, 3000},
        {"a short piece", 39990, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes region = Slice(earlier, c.from, c.length);
        const Bytes chunk = RoundTrip(earlier, region);
        // For the region of 5000 bytes the limit is 1262; the 12 leaves room for the words that
        // even the 10-byte piece needs.
        EXPECT_LT(chunk.size(), c.length / 4 + 12);

        // The chunk takes its bytes from what came before the region.
        Bytes other = earlier;
        // Changes every byte, so whatever the chunk copies from before the region comes out
        // different, while its literals stay as they were.
        for (auto& x : other) x ^= 0x55;
        Bytes block = OutputBlock(other, c.length);
        ASSERT_TRUE(Decode(chunk, block, other.size(), c.length));
        EXPECT_NE(Slice(block, other.size(), c.length), region);
    }
}

// A frame cut into chunks, each packed against all output before it and
// decoded into one growing block, as the container does.
TEST(NukeRoundTrip, ChunksOfOneGrowingBlock) {
    const Bytes frame = Text(200000, 7);
    // The length doesn't divide the frame: six chunks of 32755 bytes leave a last one of 3470.
    const size_t chunkSize = 32768 - 13;
    Bytes block;
    for (size_t start = 0; start < frame.size(); start += chunkSize) {
        const size_t n = std::min(chunkSize, frame.size() - start);
        // The packer sees the frame only up to the end of this chunk, so no match can rest on
        // bytes the decoder doesn't have yet.
        const Bytes chunk = PackNukeChunk(std::span(frame).first(start + n), start, n);
        // Growing the block keeps the output so far, which later matches read. The old margin
        // becomes the start of the new region, and anything a chunk wrote past its end is
        // overwritten by the next one.
        block.resize(start + n + XPKF_OUTPUT_MARGIN, kFill);
        ASSERT_TRUE(Decode(chunk, block, start, n)) << start;
    }
    block.resize(frame.size());
    EXPECT_EQ(block, frame);
}

// Earlier output of low bytes with one piece of high bytes; the region opens
// with a copy of that piece and goes on with low bytes, so the only match
// that can start the region is the piece at the given offset. Whether the
// chunk copies it shows when the piece is changed before decoding.
TEST(NukePacker, UsesEveryMatchClassUpToItsLimits) {
    struct Case {
        size_t length;
        size_t offset;
        bool copies;
    };
    // Offsets on both sides of the class edges. Length 2 reaches 847, length 3 reaches 27279 and
    // longer ones 27295; one step beyond each, the packer has to use literals.
    const Case cases[] = {
        {2, 3, true},        {2, 15, true},       {2, 16, true},       {2, 79, true},
        {2, 80, true},       {2, 335, true},      {2, 336, true},      {2, 847, true},
        {2, 848, false},     {3, 4, true},        {3, 15, true},       {3, 16, true},
        {3, 143, true},      {3, 144, true},      {3, 655, true},      {3, 656, true},
        {3, 2703, true},     {3, 2704, true},     {3, 10895, true},    {3, 10896, true},
        {3, 27279, true},    {3, 27280, false},   {4, 5, true},        {5, 31, true},
        {6, 32, true},       {7, 159, true},      {21, 160, true},     {22, 671, true},
        {36, 672, true},     {37, 2719, true},    {100, 2720, true},   {1000, 10911, true},
        {4, 10912, true},    {4, 27295, true},    {2000, 27295, true}, {4, 27296, false},
    };
    const size_t start = 30000;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " offset " << c.offset);
        Bytes earlier = RandomBytes(start, 11, 0, 127);
        const Bytes piece = RandomBytes(c.length, static_cast<uint32_t>(c.offset), 128, 255);
        std::copy(piece.begin(), piece.end(), earlier.begin() + static_cast<std::ptrdiff_t>(start - c.offset));
        // The region goes on with a byte below 128 where this one is F0, so the match can't be
        // longer than the case asks. The offset must exceed the length for this byte to lie before
        // the region, as it does in every case.
        earlier[start - c.offset + c.length] = 0xF0;
        Bytes region = piece;
        const Bytes tail = RandomBytes(40, 5, 0, 127);
        region.insert(region.end(), tail.begin(), tail.end());
        const Bytes chunk = RoundTrip(earlier, region);

        Bytes changed = earlier;
        // Flips the low seven bits, so every byte of the piece changes but stays above 127. F0 and
        // the low bytes are left alone, so tail bytes matched from earlier output still decode
        // correctly.
        for (size_t i = 0; i < c.length; ++i) changed[start - c.offset + i] ^= 0x7F;
        Bytes block = OutputBlock(changed, region.size());
        ASSERT_TRUE(Decode(chunk, block, start, region.size()));
        const Bytes head = Slice(block, start, c.length);
        // A copied head shows the changed piece; a head stored as literals still shows the first
        // one.
        EXPECT_EQ(head, c.copies ? Slice(changed, start - c.offset, c.length) : piece);
        EXPECT_EQ(Slice(block, start + c.length, tail.size()), tail);
    }
}

// Literal groups of every length between matches, and a region that ends
// in what would be a match.
TEST(NukePacker, LiteralGroupsOfEveryLength) {
    Bytes data;
    const Bytes motif = {1, 2, 3, 4, 5, 6, 7, 8};
    std::mt19937 rng(3);
    for (size_t n = 1; n <= 40; ++n) {
        data.insert(data.end(), motif.begin(), motif.end());
        // These values, 100 to 199, never equal a motif byte, so the repeated motif stands out
        // between the groups.
        for (size_t i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(100 + rng() % 100));
    }
    data.insert(data.end(), motif.begin(), motif.end());
    const Bytes chunk = RoundTrip({}, data);
    EXPECT_LT(chunk.size(), data.size());
    // In a run of one value a match can overlap its own output over a great length. The second
    // call has the run begin before the region, so the region can open with a match.
    RoundTrip({}, Bytes(100000, 0));
    RoundTrip(Bytes(100, 9), Bytes(50, 9));
}

TEST(NukeRobustness, RandomAndMutatedChunksStayInsideTheirBlocks) {
    std::mt19937 rng(99);
    const Bytes text = Text(3000, 2);
    const Bytes earlier = RandomBytes(200, 4);
    Bytes source = earlier;
    source.insert(source.end(), text.begin(), text.end());
    const Bytes packed = PackNukeChunk(source, earlier.size(), text.size());
    for (int round = 0; round < 3000; ++round) {
        Bytes chunk;
        if (round % 2 == 0) {
            chunk = RandomBytes(rng() % 300, static_cast<uint32_t>(round));
        } else {
            // Starting from a real chunk lets damaged streams get much further into decoding than
            // random bytes usually do.
            chunk = packed;
            for (unsigned k = 0, flips = 1 + rng() % 8; k < flips; ++k)
                chunk[rng() % chunk.size()] = static_cast<uint8_t>(rng());
        }
        const uint32_t packedLength = chunk.empty() ? 0 : static_cast<uint32_t>(rng() % (chunk.size() + 1));
        // May be less than the 200 bytes the chunk was packed against, so even intact matches can
        // now point before the block.
        const size_t start = rng() % (earlier.size() + 1);
        const size_t region = round % 2 == 0 ? rng() % 2000 : text.size();
        Bytes block(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(start));
        // The room after the region varies from nothing to the full margin, and the vector ends
        // right there, so a sanitizer build can catch an access past it.
        block.resize(start + region + rng() % (XPKF_OUTPUT_MARGIN + 1), kFill);
        // The verdict is ignored because a damaged chunk may still decode. Every third round gives
        // the full length; the others mostly cut the chunk somewhere.
        UnpackNukeChunk(chunk, round % 3 == 0 ? static_cast<uint32_t>(chunk.size()) : packedLength, block, start,
                        region);
        // Bytes before the region are only ever read.
        ASSERT_TRUE(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(start), earlier.begin()));
    }
}

}  // namespace
}  // namespace yafa

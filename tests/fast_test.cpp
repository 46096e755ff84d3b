/*
 * Checks UnpackFastChunk on chunks made by hand, packed by PackFastChunk or damaged at random, and
 * checks the packer's choices as well. A chunk holds two streams that grow towards each other:
 * literal bytes from the front, and big-endian control and match words from the back; it ends
 * where they meet. FastChunk lays out such a chunk, Decode runs it into a block filled with 0xCC
 * so that untouched bytes show, and ListMatches walks it separately to count its output. All 16
 * flags of a control word are carried out, so output may run past the region asked for.
 */
#include "unpack/fast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "support/sample_bytes.h"
#include "pack/fast_pack.h"

namespace yafa {
namespace {

using Bytes = std::vector<uint8_t>;
// Room behind the region for what the last control word writes after the final wanted byte. The
// packer tests hold that excess to 15 bytes, so this is ample.
constexpr size_t kMargin = 16384;

// A chunk from its literal bytes and its words in the order the decoder takes them.
Bytes FastChunk(const Bytes& literals, const std::vector<uint16_t>& words) {
    Bytes chunk = literals;
    // Words go in last to first, because the decoder takes them from the chunk's end. {0x4000,
    // 0x001F} becomes 00 1F 40 00, and 0x4000 is read first. Counting down inside the condition
    // also copes with an empty list, where an unsigned i >= 0 test would never end.
    for (size_t i = words.size(); i-- > 0;) {
        chunk.push_back(static_cast<uint8_t>(words[i] >> 8));
        chunk.push_back(static_cast<uint8_t>(words[i]));
    }
    return chunk;
}

Bytes Iota(uint8_t first, size_t n) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), first);
    return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Unlike Concat, this appends n copies of a single word, not a second list.
std::vector<uint16_t> Concat16(std::vector<uint16_t> words, size_t n, uint16_t word) {
    words.insert(words.end(), n, word);
    return words;
}

// offset is the distance back from the write position, 0 to 4095, and length is 3 to 18; both come
// from one 16-bit word.
struct Match {
    size_t offset;
    size_t length;
};

// The matches of a well-formed chunk, and how many bytes it writes in all.
std::vector<Match> ListMatches(const Bytes& chunk, size_t* written = nullptr) {
    std::vector<Match> matches;
    // lit counts literals from the front while word moves down from the end. take does not check
    // its bounds, so a damaged chunk must not be passed in.
    size_t lit = 0, word = chunk.size(), out = 0;
    auto take = [&] {
        word -= 2;
        return static_cast<uint16_t>(chunk[word] << 8 | chunk[word + 1]);
    };
    // The body runs before the test because even a chunk for an empty region has one control word.
    // The streams are compared only between control words, never in the middle of the 16 flags.
    do {
        const uint16_t control = take();
        for (int bit = 15; bit >= 0; --bit) {
            if (control >> bit & 1) {
                const uint16_t m = take();
                // The high 12 bits are the offset and the low four are taken from 18: 0x001F is 3
                // bytes from 1 back, 0xFFF0 is 18 bytes from 4,095 back.
                matches.push_back({size_t{m} >> 4u, 18u - (m & 15u)});
                out += matches.back().length;
            } else {
                ++lit;
                ++out;
            }
        }
    } while (word > lit);
    if (written) *written = out;
    return matches;
}

// An output block of prefix bytes followed by room bytes of 0xCC, with the
// chunk's region starting behind the prefix.
struct Decoding {
    bool ok;
    Bytes out;
};

// regionLength defaults to 0 although the chunks write more: tests that use the default still
// expect the output of all 16 flags, so the length must not cut it short.
Decoding Decode(const Bytes& chunk, const Bytes& prefix = {}, size_t room = 64, size_t regionLength = 0) {
    Bytes out = prefix;
    out.resize(prefix.size() + room, 0xCC);
    const bool ok = UnpackFastChunk(chunk, static_cast<uint32_t>(chunk.size()), out, prefix.size(), regionLength);
    return {ok, out};
}

TEST(FastChunk, WorkedExampleRepeatsALiteralThenEndsWhereTheStreamsMeet) {
    // In 0x4000 the top flag is clear, so 0x41 is a literal; the next is set and takes 0x001F,
    // three bytes from one back. The other 14 flags are literals. That is 15 literal bytes plus
    // two words, 19 bytes in and 18 out.
    const Bytes chunk = FastChunk(Concat({0x41}, Iota(0x61, 14)), {0x4000, 0x001F});
    ASSERT_EQ(chunk.size(), 19u);
    const Decoding d = Decode(chunk);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Bytes(d.out.begin(), d.out.begin() + 18), Concat({0x41, 0x41, 0x41, 0x41}, Iota(0x61, 14)));
    // One control word only: nothing written behind its 16 flags.
    EXPECT_EQ(d.out[18], 0xCC);
}

TEST(FastChunk, SixteenLiteralsAndAnEmptyControlWord) {
    const Decoding d = Decode(FastChunk(Iota(1, 16), {0x0000}), {}, 16);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.out, Iota(1, 16));
}

TEST(FastChunk, OffsetZeroKeepsTheBytesAlreadyInTheBlock) {
    const Bytes prefix = {9, 8, 7};
    // 0x000F is offset 0 and length 3: the copy reads the bytes it writes, so the position moves
    // on by three and the 0xCC filling stays.
    const Decoding d = Decode(FastChunk(Iota(1, 15), {0x8000, 0x000F}), prefix);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Bytes(d.out.begin() + 3, d.out.begin() + 21), Concat({0xCC, 0xCC, 0xCC}, Iota(1, 15)));

    // At the very start of the block too: nothing lies before it, and nothing is needed.
    const Decoding atStart = Decode(FastChunk(Iota(1, 15), {0x8000, 0x000F}));
    ASSERT_TRUE(atStart.ok);
    EXPECT_EQ(Bytes(atStart.out.begin(), atStart.out.begin() + 3), Bytes(3, 0xCC));
}

TEST(FastChunk, LargestOffsetAndLengthReachTheBlockStartExactly) {
    const Bytes prefix = test::MakeSample(test::Sample::Random, 4095);
    // 0xFFF0 asks for 18 bytes from 4,095 back, so with a prefix of exactly 4,095 bytes the source
    // is byte 0 of the block.
    const Bytes chunk = FastChunk(Iota(1, 15), {0x8000, 0xFFF0});
    const Decoding d = Decode(chunk, prefix, 64);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Bytes(d.out.begin() + 4095, d.out.begin() + 4095 + 18), Bytes(prefix.begin(), prefix.begin() + 18));
    EXPECT_EQ(Bytes(d.out.begin() + 4095 + 18, d.out.begin() + 4095 + 33), Iota(1, 15));

    // One byte less in front, and the copy would start before the block.
    EXPECT_FALSE(Decode(chunk, Bytes(prefix.begin(), prefix.end() - 1)).ok);
}

TEST(FastChunk, LimitsOfTheBlocks) {
    struct Case {
        const char* name;
        Bytes chunk;
        size_t packedLength;
        size_t prefix;
        size_t room;
        bool ok;
    };
    const Bytes sixteen = FastChunk(Iota(1, 16), {0x0000});
    // The chunk of 35 bytes is one literal and 17 words. After the first control word and its 16
    // matches one byte is left in front of the words, so the streams have not met, yet a second
    // control word does not fit. In the cases with room 33 and 32, the word 0x0000 writes 18 bytes
    // and the literals 15, 33 together.
    const Case cases[] = {
        {"empty chunk", {}, 0, 0, 64, false},
        {"one byte", {0x00}, 1, 0, 64, false},
        {"packed length beyond the data", sixteen, 20, 0, 64, false},
        {"literals past the chunk's end", {0x00, 0x00}, 2, 0, 64, false},
        {"match words before the chunk's start", {0xFF, 0xFF}, 2, 0, 64, false},
        {"second control word before the chunk's start", FastChunk({0x00}, Concat16({0xFFFF}, 16, 0x001F)), 35, 8,
         64, false},
        {"match before the block's start", FastChunk(Iota(1, 15), {0x8000, 0x001F}), 19, 0, 64, false},
        {"match reaching the block's start", FastChunk(Iota(1, 15), {0x8000, 0x001F}), 19, 1, 64, true},
        {"literals end exactly at the block's end", sixteen, 18, 0, 16, true},
        {"literal past the block's end", sixteen, 18, 0, 15, false},
        {"match ends exactly at the block's end", FastChunk(Iota(1, 15), {0x8000, 0x0000}), 19, 0, 33, true},
        {"match past the block's end", FastChunk(Iota(1, 15), {0x8000, 0x0000}), 19, 0, 32, false},
        {"rounded data behind the packed length are not read", Concat(sixteen, {0xFF, 0xFF}), 18, 0, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(c.prefix + c.room, 0xCC);
        // The region length is 1 throughout, so a case passes or fails by the size of the blocks
        // alone. EXPECT lets the remaining cases run after a failure.
        EXPECT_EQ(UnpackFastChunk(c.chunk, static_cast<uint32_t>(c.packedLength), out, c.prefix, 1), c.ok);
    }
}

TEST(FastChunk, TrailingFlagsWriteIntoTheMarginBehindTheRegion) {
    const Decoding d = Decode(FastChunk(Iota(1, 16), {0x0000}), {}, 16, 1);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.out, Iota(1, 16));
}

TEST(FastChunk, SeveralControlWordsAndLongOverlappingCopies) {
    // Literal A, then 15 copies at offset 1 of length 18, then a second word of 16 literals.
    std::vector<uint16_t> words = {0x7FFF};
    // Each copy is longer than its offset, so it reads bytes it has just written and must run
    // forwards byte by byte. The output is 1 + 15 * 18 = 271 times 'A', starting behind the single
    // prefix byte that offset 1 does not need here.
    for (int i = 0; i < 15; ++i) words.push_back(0x0010);
    words.push_back(0x0000);
    const Bytes chunk = FastChunk(Concat({'A'}, Iota(1, 16)), words);
    const Decoding d = Decode(chunk, {0}, 300);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Bytes(d.out.begin() + 1, d.out.begin() + 1 + 271), Bytes(271, 'A'));
    EXPECT_EQ(Bytes(d.out.begin() + 272, d.out.begin() + 288), Iota(1, 16));
    EXPECT_EQ(d.out[288], 0xCC);
}

class FastRoundTrip : public ::testing::TestWithParam<test::Sample> {};

TEST_P(FastRoundTrip, PackedChunksDecodeToTheirRegion) {
    // The sizes sit around the places where something changes: 16 flags to a control word, the
    // longest match of 18, the window of 4,095 bytes, and lengths that no longer fit 16 bits.
    for (size_t size : {0, 1, 2, 3, 15, 16, 17, 18, 19, 100, 1000, 4095, 4096, 4097, 65535, 70001, 300000}) {
        SCOPED_TRACE(size);
        const Bytes input = test::MakeSample(GetParam(), size, static_cast<uint32_t>(size));
        const Bytes chunk = PackFastChunk(input, 0, input.size());
        ASSERT_GE(chunk.size(), 2u);
        Bytes out(input.size() + kMargin, 0xCC);
        ASSERT_TRUE(UnpackFastChunk(chunk, static_cast<uint32_t>(chunk.size()), out, 0, input.size()));
        ASSERT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
        // Random bytes hold too few repeats to shrink, and in short inputs the control words and
        // padding weigh too much for a fixed ratio.
        if (GetParam() != test::Sample::Random && size >= 1000) {
            EXPECT_LT(chunk.size(), size / 2);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fast, FastRoundTrip,
                         ::testing::Values(test::Sample::Random, test::Sample::Zeros, test::Sample::Runs,
                                           test::Sample::Text, test::Sample::Planes, test::Sample::Repeats),
                         [](const ::testing::TestParamInfo<test::Sample>& sample) { return test::SampleName(sample.param); });

TEST(FastPack, RegionsReferToEarlierOutput) {
    // The second half repeats the first at a distance of 3,000: only matches
    // into the earlier region make it small.
    const Bytes half = test::MakeSample(test::Sample::Random, 3000);
    const Bytes frame = Concat(half, half);
    const Bytes chunk = PackFastChunk(frame, 3000, 3000);
    // 3,000 bytes need 167 matches of up to 18 bytes, which is 334 bytes, plus 11 control words of
    // 2 and 9 padding literals: about 365.
    EXPECT_LT(chunk.size(), 400u);
    for (const Match& m : ListMatches(chunk)) EXPECT_LE(m.offset, 4095u);

    Bytes out = half;
    out.resize(6000 + kMargin);
    ASSERT_TRUE(UnpackFastChunk(chunk, static_cast<uint32_t>(chunk.size()), out, 3000, 3000));
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), out.begin()));

    // Further back than the window, nothing can be found.
    const Bytes far = Concat(Concat(half, test::MakeSample(test::Sample::Random, 2000, 7)), half);
    // The repeat now lies 5,000 bytes back, beyond the largest offset of 4,095, so the random half
    // is stored as literals and the control words push it over 3,000.
    EXPECT_GT(PackFastChunk(far, 5000, 3000).size(), 3000u);
}

TEST(FastPack, UsesEveryLengthAndTheLargestOffset) {
    Bytes input = test::MakeSample(test::Sample::Random, 4095, 3);
    // These bytes start at position 4,095 and repeat position 0, so this match needs both the
    // largest offset and the longest length.
    input.insert(input.end(), input.begin(), input.begin() + 18);  // 18 bytes from 4,095 back
    const Bytes more = Concat(test::MakeSample(test::Sample::Text, 50000), test::MakeSample(test::Sample::Runs, 20000));
    input.insert(input.end(), more.begin(), more.end());
    const Bytes chunk = PackFastChunk(input, 0, input.size());

    std::set<size_t> lengths;
    bool largest = false;
    size_t smallestOffset = 4096;
    for (const Match& m : ListMatches(chunk)) {
        lengths.insert(m.length);
        largest |= m.offset == 4095 && m.length == 18;
        smallestOffset = std::min(smallestOffset, m.offset);
    }
    // Sixteen different lengths with 3 as the smallest and 18 as the largest mean that every
    // length between them occurs.
    EXPECT_EQ(lengths.size(), 16u);
    EXPECT_EQ(*lengths.begin(), 3u);
    EXPECT_EQ(*lengths.rbegin(), 18u);
    EXPECT_TRUE(largest);
    EXPECT_EQ(smallestOffset, 1u);
}

TEST(FastPack, StreamsMeetExactlyAndPaddingStaysWithinFifteenBytes) {
    for (size_t size : {0, 1, 15, 16, 17, 33, 1234}) {
        SCOPED_TRACE(size);
        const Bytes input = test::MakeSample(test::Sample::Text, size);
        const Bytes chunk = PackFastChunk(input, 0, input.size());
        size_t written = 0;
        ListMatches(chunk, &written);
        EXPECT_GE(written, size);
        // The maximum with 1 covers size 0: its single control word still writes 16 bytes, which
        // is 1 + 15.
        EXPECT_LE(written, std::max<size_t>(size, 1) + 15);
        // Decoding into a block just as long as what the chunk writes works; one byte less does not.
        Bytes out(written);
        EXPECT_TRUE(UnpackFastChunk(chunk, static_cast<uint32_t>(chunk.size()), out, 0, size));
        EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
        out.pop_back();
        EXPECT_FALSE(UnpackFastChunk(chunk, static_cast<uint32_t>(chunk.size()), out, 0, size));
    }
}

TEST(FastChunk, ExactOutputBlockOnTheUncheckedPath) {
    // Far enough into the block that the whole-control-word path runs, with
    // the block ending exactly where the chunk's output does.
    const Bytes input = test::MakeSample(test::Sample::Repeats, 200000, 5);
    const Bytes chunk = PackFastChunk(input, 5000, input.size() - 5000);
    // Starting at 5,000, more than the largest offset, no match can reach back before the block.
    // The count from ListMatches then makes the block end with the last byte written.
    size_t written = 0;
    ListMatches(chunk, &written);
    Bytes out(input.begin(), input.begin() + 5000);
    out.resize(5000 + written);
    ASSERT_TRUE(UnpackFastChunk(chunk, static_cast<uint32_t>(chunk.size()), out, 5000, input.size() - 5000));
    EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin()));
    out.pop_back();
    EXPECT_FALSE(UnpackFastChunk(chunk, static_cast<uint32_t>(chunk.size()), out, 5000, input.size() - 5000));
}

TEST(FastChunk, RandomAndDamagedStreamsStayInsideTheirBlocks) {
    // A fixed seed makes each run try the same 3,000 streams. Results are not compared, since a
    // damaged stream may be refused or may decode to something else.
    std::mt19937 rng(11);
    const Bytes text = test::MakeSample(test::Sample::Text, 20000);
    const Bytes packed = PackFastChunk(text, 0, text.size());
    for (int i = 0; i < 3000; ++i) {
        Bytes chunk;
        if (i % 2 == 0) {
            chunk.resize(rng() % 400);
            for (auto& b : chunk) b = static_cast<uint8_t>(rng());
        } else {
            chunk = packed;
            // One to eight single-bit flips leave most of the stream intact, so the decoder gets
            // well into it before it meets the damage.
            for (int flips = 1 + static_cast<int>(rng() % 8); flips > 0; --flips) {
                chunk[rng() % chunk.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            if (rng() % 4 == 0) chunk.resize(rng() % chunk.size());
        }
        const size_t outSize = rng() % 2 ? rng() % 6000 : 20000 + rng() % 20000;
        // The start may equal outSize, which leaves an empty region at the very end of the block.
        const size_t start = outSize == 0 ? 0 : rng() % (outSize + 1);
        Bytes out(outSize, 0xCC);
        // Half of the time the packed length is one byte short of the data. An empty chunk is left
        // at 0, as subtracting 1 would wrap round.
        const auto packedLength = static_cast<uint32_t>(chunk.size() - (chunk.size() > 0 ? rng() % 2 : 0));
        UnpackFastChunk(chunk, packedLength, out, start, outSize - start);
    }
}

}  // namespace
}  // namespace yafa

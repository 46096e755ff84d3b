#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decode/simd.h"
#include "pack/rake_pack.h"
#include "support/reference_unpack.h"
#include "unpack/rake.h"
#include "unpack/rake_codes.h"

namespace yafa {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kBefore = 11;  // guard bytes around the region
constexpr size_t kAfter = 13;
constexpr uint8_t kGuard = 0xA5;

// Decodes chunk into a region of regionLength bytes inside a larger block and
// checks that nothing outside the region was touched, whatever the result.
std::optional<Bytes> Decode(const Bytes& chunk, size_t regionLength, Simd simd = BestSimd()) {
    const Bytes input(chunk.begin(), chunk.end());  // no spare capacity, so the sanitizer sees overreads
    Bytes block(kBefore + regionLength + kAfter, kGuard);
    const bool ok = UnpackRakeChunk(input, static_cast<uint32_t>(input.size()), block, kBefore, regionLength, simd);
    for (size_t i = 0; i < kBefore; ++i) EXPECT_EQ(block[i], kGuard) << "below the region at " << i;
    for (size_t i = kBefore + regionLength; i < block.size(); ++i) EXPECT_EQ(block[i], kGuard) << "above at " << i;
    if (!ok) return std::nullopt;
    return Bytes(block.begin() + kBefore, block.begin() + kBefore + regionLength);
}

std::vector<Simd> StepForms() {
    std::vector<Simd> forms = {Simd::None};
    if (BestSimd() >= Simd::Avx2) forms.push_back(Simd::Avx2);
    return forms;
}

// Hand-made chunks: tokens in decoding order, written with W0 0 and the last
// word padded with zero bits.
class ChunkBuilder {
public:
    ChunkBuilder& Bits(const std::string& bits) {
        bits_ += bits;
        return *this;
    }
    ChunkBuilder& Byte(uint8_t b) {
        area_.push_back(b);
        return *this;
    }
    ChunkBuilder& Literal(uint8_t b) { return Bits("0").Byte(b); }
    ChunkBuilder& Match(unsigned length, unsigned offset) {
        Bits("1").Bits(rake::kLengthCodes[length - rake::kMinLength]);
        if (offset < 256) {
            Bits("0");
        } else if (offset < 2304) {
            Bits("10").Bits(Binary((offset - 256) >> 8, 3));
        } else {
            Bits("11").Bits(Binary((offset - 2304) >> 8, 6));
        }
        return Byte(static_cast<uint8_t>(offset & 0xFF));
    }

    Bytes Build() const {
        const size_t byteEnd = 4 + area_.size();
        Bytes chunk = {0, 0, static_cast<uint8_t>(byteEnd >> 8), static_cast<uint8_t>(byteEnd)};
        for (auto b = area_.rbegin(); b != area_.rend(); ++b) chunk.push_back(*b);
        if (byteEnd % 2 != 0) chunk.push_back(0);
        std::string padded = bits_;
        padded.resize((padded.size() + 31) / 32 * 32, '0');
        for (size_t i = 0; i < padded.size(); i += 8)
            chunk.push_back(static_cast<uint8_t>(std::stoul(padded.substr(i, 8), nullptr, 2)));
        return chunk;
    }

private:
    static std::string Binary(unsigned value, unsigned size) {
        std::string s;
        for (unsigned i = size; i-- > 0;) s += (value >> i & 1) ? '1' : '0';
        return s;
    }
    std::string bits_;
    Bytes area_;  // in token order
};

struct ParsedToken {
    unsigned length;  // 0 for a literal
    unsigned offset;
};

// A bit-by-bit reading of a chunk's tokens straight from the code list, to see
// which token kinds the packer emits.
std::vector<ParsedToken> ListTokens(const Bytes& chunk) {
    std::map<std::string, unsigned> lengthOf;
    for (unsigned l = rake::kMinLength; l <= rake::kMaxLength; ++l)
        lengthOf[rake::kLengthCodes[l - rake::kMinLength]] = l;
    const unsigned skip = chunk[0] << 8 | chunk[1];
    size_t pos = chunk[2] << 8 | chunk[3];
    const size_t start = (pos + 1) & ~size_t{1};
    std::string bits;
    for (size_t i = start; i + 4 <= chunk.size(); i += 4)
        for (size_t b = 0; b < 32; ++b)
            if (i != start || b < 32 - skip) bits += (chunk[i + b / 8] >> (7 - b % 8) & 1) ? '1' : '0';
    size_t at = 0;
    auto take = [&](size_t n) {
        const std::string s = bits.substr(at, n);
        at += n;
        return s;
    };
    std::vector<ParsedToken> tokens;
    while (pos > 4) {
        const uint8_t byte = chunk[--pos];
        if (take(1) == "0") {
            tokens.push_back({0, 0});
            continue;
        }
        std::string code;
        while (!lengthOf.count(code) && code.size() <= rake::kMaxCodeBits) code += take(1);
        unsigned offset = byte;
        if (take(1) == "1") {
            if (take(1) == "0") {
                offset += 256 + std::stoul(take(3), nullptr, 2) * 256;
            } else {
                offset += 2304 + std::stoul(take(6), nullptr, 2) * 256;
            }
        }
        tokens.push_back({lengthOf[code], offset});
    }
    return tokens;
}

Bytes Hex(std::initializer_list<unsigned> values) {
    Bytes b;
    for (unsigned v : values) b.push_back(static_cast<uint8_t>(v));
    return b;
}

TEST(RakeLengthCodes, FormACompletePrefixCode) {
    uint64_t kraft = 0;
    for (const char* code : rake::kLengthCodes) {
        const std::string c = code;
        ASSERT_GE(c.size(), 1u);
        ASSERT_LE(c.size(), rake::kMaxCodeBits);
        kraft += uint64_t{1} << (rake::kMaxCodeBits - c.size());
        for (const char* other : rake::kLengthCodes) {
            if (other == code) continue;
            EXPECT_NE(std::string(other).rfind(c, 0), 0u) << c << " is a prefix of " << other;
        }
    }
    EXPECT_EQ(kraft, uint64_t{1} << rake::kMaxCodeBits);
}

TEST(RakeLengthCodes, TableAgreesWithTheListForEveryWindow) {
    for (uint32_t pattern = 0; pattern < (1u << rake::kMaxCodeBits); ++pattern) {
        const uint32_t window = pattern << (32 - rake::kMaxCodeBits) | (pattern & 0x1FFF);
        const rake::DecodedLength d = rake::DecodeLength(window);
        ASSERT_GE(d.length, rake::kMinLength);
        ASSERT_LE(d.length, rake::kMaxLength);
        const rake::LengthCode code = rake::CodeOf(d.length);
        ASSERT_EQ(d.size, code.size);
        ASSERT_EQ(window >> (32 - code.size), code.bits) << "window " << window;
    }
}

TEST(RakeLengthCodes, MatchTableAgreesWithTheCodesForEveryWindow) {
    // Every window of the table's bits, with both fillings of the bits past them.
    for (uint32_t bits = 0; bits < (1u << rake::kMatchBits); ++bits) {
        for (const uint32_t tail : {0u, ~0u >> rake::kMatchBits}) {
            const uint32_t window = bits << (32 - rake::kMatchBits) | tail;
            const rake::DecodedMatch match = rake::DecodeMatch(window);
            const uint32_t entry = rake::kMatchTable.entries[bits];
            if (match.size > rake::kMatchBits) {
                ASSERT_EQ(entry, 0u) << "window " << window;
                continue;
            }
            ASSERT_EQ(rake::EntryBits(entry), match.size + 1) << "window " << window;
            ASSERT_EQ(rake::EntryLength(entry), match.length) << "window " << window;
            ASSERT_EQ(rake::EntryHigh(entry), match.high) << "window " << window;
        }
    }
}

TEST(RakeLengthCodes, EveryLengthRoundTripsThroughItsCode) {
    for (unsigned length = rake::kMinLength; length <= rake::kMaxLength; ++length) {
        const rake::LengthCode code = rake::CodeOf(length);
        for (const uint32_t tail : {0u, ~0u}) {
            const uint32_t window = code.bits << (32 - code.size) | (tail >> code.size);
            const rake::DecodedLength d = rake::DecodeLength(window);
            EXPECT_EQ(d.length, length);
            EXPECT_EQ(d.size, code.size);
        }
    }
}

// W0 0, W1 7: bytes 42 00 41, then the bits 0 10 0 0 of a literal, a match
// of length 3 at offset 0, and a literal.
const Bytes kExample = Hex({0x00, 0x00, 0x00, 0x07, 0x42, 0x00, 0x41, 0x00,
                            0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});

struct ExampleCase {
    const char* name;
    Bytes chunk;
    friend void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.name; }
};

class RakeExample : public testing::TestWithParam<ExampleCase> {};

TEST_P(RakeExample, GivesFourRepeatsBelowTheFirstLiteral) {
    // Decoding further than 3 tokens would write below the 5-byte region and fail.
    EXPECT_EQ(Decode(GetParam().chunk, 5), Hex({0x42, 0x41, 0x41, 0x41, 0x41}));
}

INSTANTIATE_TEST_SUITE_P(
    Rake, RakeExample,
    testing::Values(
        ExampleCase{"AllBitsOfTheFirstWord", kExample},
        ExampleCase{"FirstWordSkipped", Hex({0x00, 0x20, 0x00, 0x07, 0x42, 0x00, 0x41, 0x00, 0xFF, 0xFF,
                                             0xFF, 0xFF, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
        ExampleCase{"FourBitsOfTheFirstWord", Hex({0x00, 0x1C, 0x00, 0x07, 0x42, 0x00, 0x41, 0x00, 0x4F, 0xFF,
                                                   0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})}),
    [](const testing::TestParamInfo<ExampleCase>& p) { return p.param.name; });

struct LengthCase {
    const char* code;
    unsigned length;
    friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << "length " << c.length << ": " << c.code; }
};

class RakeLength : public testing::TestWithParam<LengthCase> {};

TEST_P(RakeLength, CopiesExactlyItsLength) {
    const Bytes chunk = ChunkBuilder().Literal(0x5A).Bits("1").Bits(GetParam().code).Bits("0").Byte(0).Build();
    const unsigned length = GetParam().length;
    EXPECT_EQ(Decode(chunk, length + 1), Bytes(length + 1, 0x5A));
    EXPECT_EQ(Decode(chunk, length), std::nullopt) << "a longer copy would go below the region";
}

INSTANTIATE_TEST_SUITE_P(Rake, RakeLength,
                         testing::Values(LengthCase{"110100011100", 257}, LengthCase{"1101101011000000001", 256},
                                         LengthCase{"0", 3}),
                         [](const auto& p) { return "Length" + std::to_string(p.param.length); });

TEST(RakeDecode, EveryLengthCodeCopiesItsLength) {
    for (unsigned length = rake::kMinLength; length <= rake::kMaxLength; ++length) {
        const Bytes chunk = ChunkBuilder().Literal(1).Literal(2).Match(length, 1).Build();
        Bytes expected(length + 2);
        for (size_t i = 0; i < expected.size(); ++i) expected[expected.size() - 1 - i] = i % 2 == 0 ? 1 : 2;
        EXPECT_EQ(Decode(chunk, length + 2), expected) << "length " << length;
    }
}

struct OffsetCase {
    unsigned offset;
    const char* code;
    uint8_t byte;
    friend void PrintTo(const OffsetCase& c, std::ostream* os) {
        *os << "offset " << c.offset << ": " << c.code << " and byte " << unsigned(c.byte);
    }
};

class RakeOffset : public testing::TestWithParam<OffsetCase> {};

TEST_P(RakeOffset, CopiesFromOffsetPlusOneAbove) {
    const unsigned offset = GetParam().offset;
    const unsigned distance = offset + 1;
    auto literals = [&](unsigned count) {
        ChunkBuilder b;
        // Literal i is the byte i + 1 positions below the region's end; the
        // values repeat only 65,536 literals apart.
        for (unsigned i = 0; i < count; ++i) b.Literal(static_cast<uint8_t>(i * 37 + i / 256));
        return b.Bits("10").Bits(GetParam().code).Byte(GetParam().byte);
    };
    const std::optional<Bytes> out = Decode(literals(distance).Build(), distance + 3);
    ASSERT_TRUE(out.has_value());
    // Byte p comes from literal 2 - p, or repeats the copy's own bytes when
    // the distance is shorter than the copy.
    for (unsigned p = 0; p < 3; ++p) EXPECT_EQ((*out)[p], static_cast<uint8_t>((2 - p) % distance * 37)) << "at " << p;
    EXPECT_EQ(Decode(literals(offset).Build(), offset + 3), std::nullopt) << "source above the region's end";
}

INSTANTIATE_TEST_SUITE_P(Rake, RakeOffset,
                         testing::Values(OffsetCase{0, "0", 0x00}, OffsetCase{255, "0", 0xFF},
                                         OffsetCase{256, "10000", 0x00}, OffsetCase{2303, "10111", 0xFF},
                                         OffsetCase{2304, "11000000", 0x00}, OffsetCase{5000, "11001010", 0x88},
                                         OffsetCase{18687, "11111111", 0xFF}),
                         [](const auto& p) { return "Offset" + std::to_string(p.param.offset); });

// W0 31: the first word gives one bit (a literal); the second token's bit
// would come from a word that the data do not hold.
const Bytes kOneBitFirstWord = Hex({0x00, 0x1F, 0x00, 0x06, 0x42, 0x41, 0x00, 0x00, 0x00, 0x00});
// W0 30: the first word gives a literal and the first bit of a match, whose
// length and offset bits would come from a word that the data do not hold.
const Bytes kTwoBitFirstWord = Hex({0x00, 0x1E, 0x00, 0x06, 0x00, 0x41, 0x40, 0x00, 0x00, 0x00});

Bytes Appended(Bytes chunk, std::initializer_list<uint8_t> bytes) {
    chunk.insert(chunk.end(), bytes);
    return chunk;
}

Bytes Patched(Bytes chunk, size_t pos, uint8_t value) {
    chunk[pos] = value;
    return chunk;
}

Bytes Cut(const Bytes& chunk, size_t size) { return Bytes(chunk.begin(), chunk.begin() + static_cast<long>(size)); }

struct ErrorCase {
    const char* name;
    Bytes chunk;
    size_t regionLength;
    friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class RakeRefuses : public testing::TestWithParam<ErrorCase> {};

TEST_P(RakeRefuses, StreamsThatReachOutsideTheirBlocks) {
    EXPECT_EQ(Decode(GetParam().chunk, GetParam().regionLength), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Rake, RakeRefuses,
    testing::Values(ErrorCase{"SkipAbove32", Patched(kExample, 1, 33), 5},
                    ErrorCase{"ByteAreaEndAt4", Patched(kExample, 3, 4), 5},
                    ErrorCase{"ByteAreaEndAt0", Patched(kExample, 3, 0), 5},
                    ErrorCase{"ByteAreaEndPastTheData", Patched(kExample, 3, 17), 5},
                    ErrorCase{"NoHeader", Cut(kExample, 3), 5}, ErrorCase{"StreamWordCut", Cut(kExample, 10), 5},
                    ErrorCase{"NoStreamWord", Cut(kExample, 8), 5},
                    ErrorCase{"SkippedWordOnly", Hex({0x00, 0x20, 0x00, 0x05, 0x41, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}), 1},
                    ErrorCase{"EmptyRegion", kExample, 0},
                    ErrorCase{"RegionTooShortForTheMatch", kExample, 4},
                    ErrorCase{"MatchBeforeAnyOutput", ChunkBuilder().Match(3, 0).Build(), 3},
                    ErrorCase{"SecondTokenPastTheData", kOneBitFirstWord, 2},
                    ErrorCase{"MatchBitsPastTheData", kTwoBitFirstWord, 4}),
    [](const testing::TestParamInfo<ErrorCase>& p) { return p.param.name; });

TEST(RakeDecode, WindowMayLookOneWordPastTheData) {
    // The last token's bits lie in the only word; the window reads zeros past it.
    EXPECT_EQ(Decode(Cut(kExample, 12), 5), Hex({0x42, 0x41, 0x41, 0x41, 0x41}));
}

TEST(RakeDecode, TokensContinueInTheSecondWord) {
    EXPECT_EQ(Decode(Appended(kOneBitFirstWord, {0, 0, 0, 0}), 2), Hex({0x42, 0x41}));
    EXPECT_EQ(Decode(Appended(kTwoBitFirstWord, {0, 0, 0, 0}), 4), Hex({0x41, 0x41, 0x41, 0x41}));
}

TEST(RakeDecode, LeavesTheBytesOfALongerRegionBelowItsOutput) {
    const std::optional<Bytes> out = Decode(kExample, 7);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, Hex({kGuard, kGuard, 0x42, 0x41, 0x41, 0x41, 0x41}));
}

TEST(RakeDecode, RefusesARegionOutsideTheBlock) {
    Bytes block(16);
    EXPECT_FALSE(UnpackRakeChunk(kExample, 16, block, 12, 5));
    EXPECT_FALSE(UnpackRakeChunk(kExample, 16, block, 17, 0));
    EXPECT_FALSE(UnpackRakeChunk(kExample, 16, block, SIZE_MAX - 1, 5));
    EXPECT_TRUE(UnpackRakeChunk(kExample, 16, block, 11, 5));
}

// Inputs of the kinds frames hold, in a fixed pseudo-random order.
Bytes MakeData(const std::string& kind, size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes d(size);
    if (kind == "random") {
        for (auto& b : d) b = static_cast<uint8_t>(rng());
    } else if (kind == "zeros") {
    } else if (kind == "runs") {
        for (size_t i = 0; i < size;) {
            const size_t run = 1 + rng() % 600;
            const auto v = static_cast<uint8_t>(rng());
            for (size_t k = 0; k < run && i < size; ++k) d[i++] = v;
        }
    } else if (kind == "repeats") {
        // Copies from distances up to past the largest one.
        for (size_t i = 0; i < size;) {
            const size_t distance = 1 + rng() % 20000;
            const size_t length = 1 + rng() % 300;
            for (size_t k = 0; k < length && i < size; ++k, ++i)
                d[i] = i >= distance && rng() % 64 != 0 ? d[i - distance] : static_cast<uint8_t>(rng());
        }
    } else if (kind == "text") {
        const char* words[] = {"frame ", "delta ", "plane ", "the ", "palette ", "of ", "row\n", "colour ", "a "};
        std::string s;
        while (s.size() < size) s += words[rng() % 9];
        for (size_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>(s[i]);
    } else if (kind == "planes") {
        // Bitplanes of a smooth image: rows of 40 bytes, neighbours alike.
        for (size_t i = 0; i < size; ++i)
            d[i] = i >= 40 && rng() % 8 != 0 ? d[i - 40] : static_cast<uint8_t>((i / 40 * 3 + i % 40) / 16 * 0x11);
    }
    return d;
}

struct RoundTripCase {
    std::string kind;
    size_t size;
    friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.size << " bytes of " << c.kind; }
};

class RakeRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RakeRoundTrip, PackerOutputDecodesToTheRegion) {
    const Bytes data = MakeData(GetParam().kind, GetParam().size, static_cast<uint32_t>(GetParam().size));
    // The region sits between other bytes, which the chunk must neither copy nor need.
    Bytes output = MakeData("random", 7, 1);
    output.insert(output.end(), data.begin(), data.end());
    const Bytes tail = MakeData("random", 9, 2);
    output.insert(output.end(), tail.begin(), tail.end());

    const Bytes chunk = PackRakeChunk(output, 7, data.size());
    ASSERT_FALSE(chunk.empty());
    EXPECT_EQ(Decode(chunk, data.size()), data);
    const bool compressible = GetParam().kind != "random" && GetParam().kind != "repeats";
    if (compressible && data.size() >= 1000) {
        EXPECT_LT(chunk.size(), data.size() / 2);
    }
}

std::vector<RoundTripCase> RoundTripCases() {
    std::vector<RoundTripCase> cases;
    for (const char* kind : {"random", "zeros", "runs", "repeats", "text", "planes"})
        for (size_t size : {1, 2, 3, 4, 5, 17, 258, 1001, 4097, 18690, 32768, 65531}) cases.push_back({kind, size});
    for (const char* kind : {"zeros", "runs", "planes"}) cases.push_back({kind, 300000});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rake, RakeRoundTrip, testing::ValuesIn(RoundTripCases()),
                         [](const testing::TestParamInfo<RoundTripCase>& p) {
                             return p.param.kind + std::to_string(p.param.size);
                         });

TEST(RakePack, RefusesWhatNoChunkCanHold) {
    const Bytes random = MakeData("random", 70000, 3);
    EXPECT_TRUE(PackRakeChunk(random, 0, random.size()).empty()) << "more tokens than the byte area holds";
    EXPECT_TRUE(PackRakeChunk(random, 5, 0).empty());
    EXPECT_TRUE(PackRakeChunk(random, 69990, 11).empty());
}

TEST(RakePack, EmitsEveryLengthAndOffsetClass) {
    // In decoding order: a random block P, then P's prefixes from 257 bytes down
    // to 3, each followed by fresh bytes; then, far enough down, a repeat
    // of 8 bytes at the largest distance.
    std::mt19937 rng(7);
    auto fresh = [&](Bytes& d, size_t n) {
        for (size_t i = 0; i < n; ++i) d.push_back(static_cast<uint8_t>(rng()));
    };
    Bytes order;
    fresh(order, 300);
    const Bytes prefix(order.begin(), order.begin() + 258);
    for (unsigned length = rake::kMaxLength; length >= rake::kMinLength; --length) {
        order.push_back(static_cast<uint8_t>(length));  // unique, so no match reaches back past it
        order.insert(order.end(), prefix.begin(), prefix.begin() + length);
        order.push_back(static_cast<uint8_t>(prefix[length] ^ 0x80));
        fresh(order, 14);
    }
    const size_t far = order.size();
    fresh(order, 18688);
    order.insert(order.end(), order.begin() + static_cast<long>(far), order.begin() + static_cast<long>(far) + 8);
    const Bytes region(order.rbegin(), order.rend());

    const Bytes chunk = PackRakeChunk(region, 0, region.size());
    ASSERT_EQ(Decode(chunk, region.size()), region);
    std::vector<bool> lengthSeen(rake::kMaxLength + 1);
    bool literal = false, small = false, middle = false, large = false, largest = false;
    for (const ParsedToken& t : ListTokens(chunk)) {
        if (t.length == 0) {
            literal = true;
            continue;
        }
        lengthSeen[t.length] = true;
        small |= t.offset < 256;
        middle |= t.offset >= 256 && t.offset < 2304;
        large |= t.offset >= 2304;
        largest |= t.offset == 18687;
    }
    for (unsigned length = rake::kMinLength; length <= rake::kMaxLength; ++length)
        EXPECT_TRUE(lengthSeen[length]) << length;
    EXPECT_TRUE(literal);
    EXPECT_TRUE(small);
    EXPECT_TRUE(middle);
    EXPECT_TRUE(large);
    EXPECT_TRUE(largest);
}

// Regions whose tokens take the fast steps' every branch: literal runs of
// every length (one straight copy each, up to 32 at a time), matches at every
// short distance and every length, far ones, and runs of one byte.
Bytes StepContent(std::mt19937& rng, size_t n) {
    Bytes b;
    while (b.size() < n) {
        const unsigned kind = rng() % 5;
        if (kind == 0 || b.empty()) {
            for (size_t k = 1 + rng() % (rng() % 4 == 0 ? 120 : 30); k > 0; --k) b.push_back(uint8_t(rng()));
        } else if (kind == 1) {
            b.insert(b.end(), 3 + rng() % 300, uint8_t(rng()));
        } else {
            const size_t most = kind == 2 ? 20 : kind == 3 ? 300 : 19000;
            const size_t distance = 1 + rng() % std::min(b.size(), most);
            for (size_t k = 3 + rng() % (rng() % 4 == 0 ? 300 : 20); k > 0; --k) b.push_back(b[b.size() - distance]);
        }
    }
    b.resize(n);
    return b;
}


// Both forms of the steps and the plain decoder on one block: the same verdict
// and, on success, the same bytes everywhere in it.
void ExpectAsThePlainDecoder(const Bytes& chunk, const Bytes& block, size_t start, size_t length,
                             const std::string& what) {
    Bytes plain = block;
    const bool plainOk = test::ReferenceUnpackRakeChunk(chunk, uint32_t(chunk.size()), plain, start, length);
    for (const Simd simd : StepForms()) {
        Bytes fast = block;
        const bool fastOk = UnpackRakeChunk(chunk, uint32_t(chunk.size()), fast, start, length, simd);
        ASSERT_EQ(fastOk, plainOk) << what << " steps " << int(simd);
        if (plainOk) {
            ASSERT_EQ(fast, plain) << what << " steps " << int(simd);
        }
    }
}

TEST(RakeSteps, MatchThePlainDecoderUpToEveryEdgeOfTheirBlocks) {
    std::mt19937 rng(31);
    for (int round = 0; round < 150; ++round) {
        const size_t before = rng() % 2 == 0 ? 0 : rng() % 3000;
        const size_t length = 1 + rng() % (round % 3 == 0 ? 600 : 40000);
        const Bytes content = StepContent(rng, before + length);
        const Bytes chunk = PackRakeChunk(content, before, length);
        if (chunk.empty()) continue;  // more tokens than a chunk holds
        // The margin after the region: none, a few bytes, the container's.
        const size_t margins[] = {0, 1 + rng() % 40, 16384};
        const size_t margin = margins[rng() % 3];
        Bytes block(before + length + margin);
        for (auto& b : block) b = uint8_t(rng());
        std::copy(content.begin(), content.begin() + long(before), block.begin());
        const std::string what = "round " + std::to_string(round);
        ExpectAsThePlainDecoder(chunk, block, before, length, what);
        // A region longer than the tokens' output: the bytes below it stay.
        if (before > 0) {
            const size_t extra = 1 + rng() % before;
            ExpectAsThePlainDecoder(chunk, block, before - extra, length + extra, what + " longer region");
        }
        // A region too short, and changed bytes anywhere in the chunk.
        const size_t cut = 1 + rng() % length;
        ExpectAsThePlainDecoder(chunk, block, before + cut, length - cut, what + " short");
        for (int damage = 0; damage < 6; ++damage) {
            Bytes broken = chunk;
            for (int k = 0; k <= damage % 3; ++k) broken[rng() % broken.size()] ^= uint8_t(1 + rng() % 255);
            ExpectAsThePlainDecoder(broken, block, before, length, what + " damaged");
        }
    }
}

// The fast steps write up to 31 bytes below their output, which the tokens
// that follow overwrite: the last tokens of a chunk, and tokens that would
// run below the region, must not leave such bytes behind.
TEST(RakeSteps, LeaveNoBytesBelowTheOutput) {
    // 400 literals and a stream that goes on long after them, in a region with
    // room for more: the bytes below the output keep what the block held.
    ChunkBuilder literals;
    for (unsigned i = 0; i < 400; ++i) literals.Literal(static_cast<uint8_t>(i * 7 + 1));
    literals.Bits(std::string(256, '0'));
    Bytes expected(700, kGuard);
    for (unsigned i = 400; i-- > 0;) expected.push_back(static_cast<uint8_t>(i * 7 + 1));
    for (const Simd simd : StepForms()) EXPECT_EQ(Decode(literals.Build(), 1100, simd), expected);

    // 92 literals and a match of 257 end 5 bytes above the region's start,
    // and the literals after them do not fit: the match's wide steps may not
    // reach below the region (Decode checks the bytes there).
    ChunkBuilder tooLong;
    for (unsigned i = 0; i < 92; ++i) tooLong.Literal(static_cast<uint8_t>(i));
    tooLong.Match(257, 0);
    for (unsigned i = 0; i < 40; ++i) tooLong.Literal(0xEE);
    tooLong.Bits(std::string(256, '0'));
    Bytes fits(40, 0xEE);
    fits.insert(fits.end(), 257, 91);
    for (unsigned i = 92; i-- > 0;) fits.push_back(static_cast<uint8_t>(i));
    for (const Simd simd : StepForms()) {
        EXPECT_EQ(Decode(tooLong.Build(), 92 + 257 + 5, simd), std::nullopt);
        EXPECT_EQ(Decode(tooLong.Build(), 92 + 257 + 40, simd), fits);
    }
}

TEST(RakeRobustness, RandomAndMutatedChunksStayInsideTheirBlocks) {
    std::mt19937 rng(11);
    const Bytes data = MakeData("repeats", 3000, 5);
    const Bytes packed = PackRakeChunk(data, 0, data.size());
    for (int round = 0; round < 20000; ++round) {
        Bytes chunk;
        size_t regionLength = data.size();
        if (round % 2 == 0) {
            chunk = packed;
            for (unsigned n = 1 + rng() % 4; n-- > 0;)
                chunk[rng() % chunk.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            if (rng() % 4 == 0) chunk.resize(rng() % chunk.size());
            if (rng() % 4 == 0) regionLength = rng() % (2 * data.size());
        } else {
            chunk.resize(rng() % 64);
            for (auto& b : chunk) b = static_cast<uint8_t>(rng());
            if (chunk.size() >= 4) {
                chunk[0] = 0;
                chunk[1] = static_cast<uint8_t>(rng() % 40);
                chunk[2] = 0;
                chunk[3] = static_cast<uint8_t>(rng() % (chunk.size() + 2));
            }
            regionLength = rng() % 600;
        }
        Decode(chunk, regionLength);
    }
}

}  // namespace
}  // namespace yafa

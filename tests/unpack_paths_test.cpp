// The fast unpackers against their plain forms: the same verdict and the same
// output block, on streams from the project's packers, on those streams with
// bytes changed, and on random bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/reference_unpack.h"
#include "unpack/chunk_decoder.h"
#include "unpack/fast.h"
#include "pack/fast_pack.h"
#include "unpack/nuke.h"
#include "pack/nuke_pack.h"
#include "unpack/rake.h"
#include "pack/rake_pack.h"
#include "unpack/s404.h"
#include "pack/s404_pack.h"
#include "pack/xpkf_pack.h"

namespace yafa::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Content with runs, repeats at every distance and noise, as frames have.
Bytes Content(std::mt19937& rng, size_t n) {
    Bytes b;
    while (b.size() < n) {
        switch (rng() % 4) {
            case 0: b.insert(b.end(), 1 + rng() % 300, uint8_t(rng())); break;
            case 1:
                if (!b.empty()) {
                    const size_t distance = 1 + rng() % std::min<size_t>(b.size(), rng() % 2 ? 20 : 30000);
                    for (size_t k = 1 + rng() % 260; k > 0; --k) b.push_back(b[b.size() - distance]);
                }
                break;
            default:
                for (size_t k = 1 + rng() % 40; k > 0; --k) b.push_back(uint8_t(rng() % (rng() % 2 ? 4 : 256)));
        }
    }
    b.resize(n);
    return b;
}

struct Decoder {
    const char* name;
    ChunkPacker pack;
    ChunkDecoder fast;
    ChunkDecoder plain;
};

const Decoder kDecoders[] = {
    {"FAST", &PackFastChunk, &UnpackFastChunk, &ReferenceUnpackFastChunk},
    {"NUKE", &PackNukeChunk, &UnpackNukeChunk, &ReferenceUnpackNukeChunk},
    {"RAKE", &PackRakeChunk, &UnpackRakeChunk, &ReferenceUnpackRakeChunk},
};

// Decodes one chunk with both forms into the same starting block.
void ExpectSame(const Decoder& d, const Bytes& chunk, uint32_t packedLength, const Bytes& block, size_t start,
                size_t length, const std::string& what) {
    Bytes fast = block, plain = block;
    const bool fastOk = d.fast(chunk, packedLength, fast, start, length);
    const bool plainOk = d.plain(chunk, packedLength, plain, start, length);
    ASSERT_EQ(fastOk, plainOk) << d.name << " " << what;
    if (plainOk) {
        ASSERT_EQ(fast, plain) << d.name << " " << what;
    }
}

Bytes Rounded(Bytes chunk) {
    chunk.resize((chunk.size() + 3) & ~size_t{3}, 0);
    return chunk;
}

TEST(UnpackPaths, ChunkDecodersMatchThePlainOnesOnPackedAndDamagedStreams) {
    std::mt19937 rng(21);
    for (const Decoder& d : kDecoders) {
        for (int round = 0; round < 60; ++round) {
            // Earlier chunks' output before the region, the margin after it.
            const size_t before = rng() % 3 == 0 ? 0 : rng() % 5000;
            const size_t length = 1 + rng() % (round % 4 == 0 ? 40 : 20000);
            const Bytes content = Content(rng, before + length);
            const Bytes packed = d.pack(content, before, length);
            if (packed.empty()) continue;
            Bytes block(before + length + 16384, 0);
            std::copy(content.begin(), content.begin() + long(before), block.begin());
            ExpectSame(d, Rounded(packed), uint32_t(packed.size()), block, before, length, "packed");
            for (int damage = 0; damage < 8; ++damage) {
                Bytes broken = packed;
                for (int k = 0; k < 1 + damage; ++k) broken[rng() % broken.size()] = uint8_t(rng());
                ExpectSame(d, Rounded(broken), uint32_t(broken.size()), block, before, length, "damaged");
            }
            // A region that ends short of the stream, and a block without its margin.
            ExpectSame(d, Rounded(packed), uint32_t(packed.size()), Bytes(block.begin(), block.end() - 16384 + long(rng() % 20)),
                       before, length, "no margin");
        }
    }
}

TEST(UnpackPaths, ChunkDecodersMatchThePlainOnesOnRandomBytes) {
    std::mt19937 rng(22);
    for (const Decoder& d : kDecoders) {
        for (int round = 0; round < 3000; ++round) {
            Bytes chunk(rng() % 200);
            for (auto& b : chunk) b = uint8_t(rng() % (round % 2 ? 256 : 8));
            const size_t start = rng() % 64;
            const size_t length = rng() % 300;
            Bytes block(start + length + rng() % 400);
            for (auto& b : block) b = uint8_t(rng());
            ExpectSame(d, Rounded(chunk), uint32_t(chunk.size()), block, start, length, "random");
        }
    }
}

// The S404 input block as UnpackS404 reads it: from the header's end on,
// with the 16 bytes that follow the frame in a file.
struct S404Stream {
    Bytes input;
    uint32_t endOffset;
};

S404Stream FromFrame(const Bytes& frame) {
    S404Stream s;
    s.input.assign(frame.begin() + 16, frame.end());
    s.input.resize(s.input.size() + 16, 0);
    s.endOffset = uint32_t(frame[12]) << 24 | uint32_t(frame[13]) << 16 | uint32_t(frame[14]) << 8 | frame[15];
    return s;
}

void ExpectSameS404(const Bytes& input, uint32_t endOffset, size_t unpacked, const std::string& what) {
    Bytes fast(unpacked, 0), plain(unpacked, 0);
    const bool fastOk = DecodeS404(input, endOffset, fast);
    const bool plainOk = ReferenceDecodeS404(input, endOffset, plain);
    ASSERT_EQ(fastOk, plainOk) << what;
    if (plainOk) {
        ASSERT_EQ(fast, plain) << what;
    }
}

TEST(UnpackPaths, S404MatchesThePlainDecoder) {
    std::mt19937 rng(23);
    for (int round = 0; round < 80; ++round) {
        const Bytes content = Content(rng, 1 + rng() % (round % 4 == 0 ? 50 : 40000));
        const S404Stream s = FromFrame(PackS404(content, round % 3 == 0 ? 6 + unsigned(rng() % 11) : 0));
        ExpectSameS404(s.input, s.endOffset, content.size(), "packed");
        for (int damage = 0; damage < 8; ++damage) {
            Bytes broken = s.input;
            for (int k = 0; k < 1 + damage; ++k) broken[rng() % broken.size()] = uint8_t(rng());
            ExpectSameS404(broken, s.endOffset, content.size(), "damaged");
        }
    }
    for (int round = 0; round < 3000; ++round) {
        Bytes input(rng() % 100);
        for (auto& b : input) b = uint8_t(rng());
        ExpectSameS404(input, uint32_t(rng() % 110), rng() % 200, "random");
    }
}

// Frames whose first bytes (the last decoded, at the ends of both blocks)
// are a literal run, a long match, a short-distance repeat or noise, at
// every length around where the fast loop hands over to the checked one.
// The input is the stream alone, ending at the trailer, and the output
// block is the frame, a little more or less, or every size around half of
// it (so that the stream still has much to give when the output's start is
// near, and some token ends exactly there), inside guard bytes that must
// stay untouched whatever the verdict.
TEST(UnpackPaths, S404TokensAtTheBlocksEdges) {
    std::mt19937 rng(24);
    auto noise = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = uint8_t(rng());
        return b;
    };
    auto repeat = [&](size_t distance, size_t n) {
        const Bytes unit = noise(distance);
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = unit[i % distance];
        return b;
    };
    const struct {
        const char* name;
        std::function<Bytes(size_t)> head;
    } heads[] = {
        {"run", [&](size_t n) { return noise(n); }},
        {"long match", [&](size_t n) { return repeat(40, n); }},
        {"distance 1", [&](size_t n) { return Bytes(n, uint8_t(rng())); }},
        {"distance 3", [&](size_t n) { return repeat(3, n); }},
        {"distance 12", [&](size_t n) { return repeat(12, n); }},
    };
    for (const auto& head : heads) {
        for (size_t headLength = 1; headLength <= 120; headLength += 1 + headLength / 16) {
            for (size_t bodyLength : {0, 30, 500}) {
                Bytes content = head.head(headLength);
                for (const Bytes& body : {Content(rng, bodyLength), head.head(bodyLength), noise(bodyLength)})
                    content.insert(content.end(), body.begin(), body.end());
                const Bytes frame = PackS404(content);
                const Bytes stream(frame.begin() + 16, frame.end());
                const uint32_t end = FromFrame(frame).endOffset;
                const std::string what = std::string(head.name) + " " + std::to_string(headLength) + "+" +
                                         std::to_string(bodyLength);
                const size_t n = content.size();
                std::vector<size_t> sizes = {n, n - 1, n + 1, n + 64};
                for (size_t k = n / 2 > 40 ? n / 2 - 40 : 0; k <= n / 2 + 40; ++k) sizes.push_back(k);
                for (size_t size : sizes) {
                    Bytes guarded(size + 64, 0xA5);
                    const std::span<uint8_t> out(guarded.data() + 32, size);
                    Bytes plain(size, 0);
                    const bool ok = DecodeS404(stream, end, out);
                    ASSERT_EQ(ok, ReferenceDecodeS404(stream, end, plain)) << what << " into " << size;
                    if (ok) {
                        ASSERT_TRUE(std::equal(out.begin(), out.end(), plain.begin())) << what;
                    }
                    if (size == content.size()) {
                        ASSERT_TRUE(ok && std::equal(out.begin(), out.end(), content.begin())) << what;
                    }
                    ASSERT_TRUE(std::all_of(guarded.begin(), guarded.begin() + 32, [](uint8_t b) { return b == 0xA5; }) &&
                                std::all_of(guarded.end() - 32, guarded.end(), [](uint8_t b) { return b == 0xA5; }))
                        << what << " wrote outside its block";
                }
            }
        }
    }
}

// Long frames of every kind of content through the packer at every offset
// width: most tokens go through the fast loop, far offsets of every width.
TEST(UnpackPaths, S404RoundTripsMatchThePlainDecoder) {
    std::mt19937 rng(25);
    for (int round = 0; round < 12; ++round) {
        const Bytes content = Content(rng, 8000 + rng() % 32000);
        const unsigned o = round == 11 ? 0 : 6 + unsigned(round);
        const S404Stream s = FromFrame(PackS404(content, o));
        Bytes fast(content.size(), 0), plain(content.size(), 0);
        ASSERT_TRUE(DecodeS404(s.input, s.endOffset, fast)) << round;
        ASSERT_TRUE(ReferenceDecodeS404(s.input, s.endOffset, plain)) << round;
        ASSERT_EQ(fast, content) << round;
        ASSERT_EQ(plain, content) << round;
    }
}

}  // namespace
}  // namespace yafa::test

// Every packer's frames, as the BODY stores them, through the plug-in's
// unpackers; PackSmallest against each packer and against zlib level 9.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>

#include "pack/pack_smallest.h"
#include "plugin/allocator.h"
#include "support/memory_host.h"
#include "support/pack_corpus.h"
#include "support/plugin_fixture.h"
#include "unpack/s404.h"
#include "unpack/xpkf.h"

namespace yafa::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr FramePacker kPackers[] = {FramePacker::Stored, FramePacker::S404, FramePacker::Fast,
                                    FramePacker::Nuke,   FramePacker::Rake, FramePacker::Smallest};

// What the frame fetch gives for a frame as it lies in the BODY, followed
// by `after` bytes of whatever comes next (an S404 frame's block reaches 16
// bytes past the frame; an XPKF frame's end chunk may be cut short).
std::optional<Bytes> Fetch(const Bytes& stored, size_t after = 16) {
    if (stored.size() < 4 || (std::memcmp(stored.data(), "XPKF", 4) != 0 && std::memcmp(stored.data(), "S404", 4) != 0))
        return stored;
    Bytes file = stored;
    file.insert(file.end(), after, 0xA5);
    MemoryHost host;
    host.AddFile("f", file);
    HostFile f = host.Open("f");
    uint8_t tag[4] = {};
    f.Read(tag);
    Block block;
    Block input;
    uint32_t length = 0;
    const bool ok = tag[0] == 'X' ? UnpackXpkf(f, block, input, length)
                                  : UnpackS404(f, static_cast<uint32_t>(stored.size()), block, input, length);
    f.Close();
    if (!ok) return std::nullopt;
    return Bytes(block.data(), block.data() + length);
}

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = uint8_t(rng());
    return b;
}

// Runs of random lengths and bytes, some long enough for every packer's
// longest match.
Bytes Runs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) b.insert(b.end(), std::min<size_t>(n - b.size(), 1 + rng() % 700), uint8_t(rng() % 5));
    return b;
}

// Words from a small vocabulary: many short and middling matches.
Bytes Words(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"frame ", "plane ", "delta ", "colour ", "the ", "of ", "palette\n"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = kWords[rng() % 7];
        for (; *w != '\0' && b.size() < n; ++w) b.push_back(uint8_t(*w));
    }
    return b;
}

// Every packer in turn; PackSmallest, which packs with all of them again (or
// those that can win), only where asked.
void ExpectRoundTrips(const Bytes& frame, bool smallestToo) {
    size_t smallest = SIZE_MAX;
    for (FramePacker packer : kPackers) {
        if (packer == FramePacker::Smallest && !smallestToo) continue;
        SCOPED_TRACE(FramePackerName(packer));
        const Bytes stored = PackFrame(frame, packer);
        const std::optional<Bytes> back = Fetch(stored);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == frame);
        if (!stored.empty() && stored[0] == 'X') {
            EXPECT_EQ(Fetch(stored, 0), back) << "at the end of the file";
        }
        if (packer == FramePacker::Smallest) {
            // Frames below 16 KB try every packer; larger ones only those a
            // sample shows can win, which keeps within 2% of the smallest.
            if (frame.size() < 16384) {
                EXPECT_EQ(stored.size(), smallest);
            } else {
                EXPECT_LE(double(stored.size()), 1.02 * double(smallest));
            }
        } else {
            smallest = std::min(smallest, stored.size());
        }
    }
}

// Sizes around the formats' limits: FAST's 16 flags a control word and 18-byte
// matches, its 4,095-byte window, RAKE's 257-byte matches and 65,531 tokens
// a chunk, 16-bit chunk lengths, S404's 65,536-byte reach.
// One edge size per test, so that they run side by side.
class PackFrameSize : public ::testing::TestWithParam<size_t> {};

TEST_P(PackFrameSize, EveryPackerRoundTripsEveryContent) {
    const size_t size = GetParam();
    for (const Bytes& frame : {Random(size, uint32_t(size)), Runs(size, uint32_t(size)), Words(size, 7), Bytes(size, 0)}) {
        ExpectRoundTrips(frame, size < 100);
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeSizes, PackFrameSize,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 15, 16, 17, 18, 19, 257, 258, 4095, 4096, 4097, 18688,
                                           18689, 65531, 65535, 65536, 65537, 131071),
                         [](const ::testing::TestParamInfo<size_t>& p) { return "bytes" + std::to_string(p.param); });

PackCorpus CorpusNamed(const std::string& name) {
    if (name == "sample") return SampleCorpus();
    if (name == "sample_chunky") return SampleChunkyCorpus();
    if (name == "cartoon") return CartoonCorpus();
    return PhotoCorpus(name == "photo" ? 3 : 1);
}

class PackCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PackCorpusTest, EveryFrameRoundTripsWithEveryPacker) {
    const PackCorpus corpus = CorpusNamed(GetParam() == "photo" ? "one photo" : GetParam());
    ASSERT_FALSE(corpus.frames.empty());
    for (const Bytes& frame : corpus.frames) ExpectRoundTrips(frame, true);
}

INSTANTIATE_TEST_SUITE_P(Content, PackCorpusTest, ::testing::Values("photo", "cartoon"),
                         [](const auto& p) { return p.param; });

// The decoder takes a frame that begins with a tag, or a shorter one that
// the bytes after it would complete, for a packed frame.
TEST(PackFrame, FramesThatCannotLieStoredComeInAContainer) {
    const Bytes cases[] = {{}, {'X'}, {'S', '4', '0'}, {'X', 'P', 'K', 'F', 1, 2}, {'S', '4', '0', '4'}};
    for (const Bytes& frame : cases) {
        for (FramePacker packer : {FramePacker::Stored, FramePacker::Smallest}) {
            const Bytes stored = PackFrame(frame, packer);
            ASSERT_GE(stored.size(), 4u);
            EXPECT_TRUE(std::memcmp(stored.data(), "XPKF", 4) == 0 || std::memcmp(stored.data(), "S404", 4) == 0);
            EXPECT_EQ(Fetch(stored), frame);
        }
    }
    EXPECT_EQ(PackFrame(Bytes{'A', 'B', 'C', 'D'}, FramePacker::Stored), (Bytes{'A', 'B', 'C', 'D'}));
}

TEST(PackFrame, NamesParseBack) {
    for (FramePacker packer : kPackers) {
        FramePacker parsed = FramePacker::Stored;
        ASSERT_TRUE(ParseFramePacker(FramePackerName(packer), parsed));
        EXPECT_EQ(parsed, packer);
    }
    FramePacker parsed = FramePacker::Stored;
    EXPECT_FALSE(ParseFramePacker("zip", parsed));
}

// A chunky 256-colour animation of photograph and cartoon frames, each
// packing in turn, read back through the plug-in's entry points.
TEST(PackFrame, AnimationsReadBackThroughThePlugin) {
    std::vector<Bytes> pixels;
    for (const PackCorpus& corpus : {PhotoCorpus(1), CartoonCorpus()}) pixels.push_back(corpus.frames.front());
    for (FramePacker packer : kPackers) {
        SCOPED_TRACE(FramePackerName(packer));
        writer::YafaBuilder b;
        b.info = {320, 256, 8, 2, uint16_t(pixels.size()), 4, 0};
        for (uint32_t i = 0; i < 256; ++i) b.palette.push_back(i * 0x010101u);
        for (const Bytes& p : pixels) b.frames.push_back(PackFrame(p, packer));
        PluginFixture fixture;
        YafaAnim* anim = fixture.Open(b.Build());
        ASSERT_NE(anim, nullptr);
        for (size_t i = 0; i < pixels.size(); ++i) EXPECT_TRUE(fixture.LoadIndices(anim, int32_t(i)) == pixels[i]);
    }
}

// Sizes are deterministic, so the ratio to zlib level 9 of the same frames
// is a fixed figure for each kind of content: at most 1.05 on photographs and
// cartoons. None of the YAFA packings codes its literals and lengths with
// codes fitted to the frame, as zlib does, and the smallest, S404, spends
// 16 bytes a frame more than zlib on its header and trailer: the sample's
// delta frames are about 440 bytes packed, so there the bound is 1.08, and
// on the sample's whole chunky frames of 27 colours, which zlib codes in
// about 5 bits a literal against S404's 9, it is 1.31. Beside deflate held
// to its fixed codes, which takes the entropy coding out of the comparison,
// every content packs smaller.
struct RatioCase {
    std::string corpus;
    double zlib9;
    friend void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.corpus << " within " << c.zlib9 << " x zlib"; }
};

class PackSmallestRatio : public ::testing::TestWithParam<RatioCase> {};

TEST_P(PackSmallestRatio, SumOfFramesBesideZlibLevel9) {
    const RatioCase& c = GetParam();
    const PackCorpus corpus = CorpusNamed(c.corpus);
    ASSERT_FALSE(corpus.frames.empty());
    size_t packed = 0;
    size_t zlib = 0;
    size_t fixed = 0;
    for (const Bytes& frame : corpus.frames) {
        packed += PackSmallest(frame).size();
        zlib += Zlib9Size(frame);
        fixed += Zlib9FixedSize(frame);
    }
    EXPECT_LE(double(packed), c.zlib9 * double(zlib)) << packed << " bytes beside zlib's " << zlib;
    EXPECT_LT(packed, fixed) << packed << " bytes beside fixed-code deflate's " << fixed;
    RecordProperty("ratio", std::to_string(double(packed) / double(zlib)));
    RecordProperty("ratio_fixed", std::to_string(double(packed) / double(fixed)));
}

INSTANTIATE_TEST_SUITE_P(Content, PackSmallestRatio,
                         ::testing::Values(RatioCase{"sample", 1.08}, RatioCase{"sample_chunky", 1.31},
                                           RatioCase{"cartoon", 1.05}, RatioCase{"photo", 1.05}),
                         [](const auto& p) { return p.param.corpus; });

}  // namespace
}  // namespace yafa::test

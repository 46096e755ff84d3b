// Writes the seed corpora of the fuzz targets: fuzz_make_seeds tests/fuzz
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "samples/sample_animation.h"
#include "support/hostile_fixtures.h"
#include "pack/fast_pack.h"
#include "pack/nuke_pack.h"
#include "pack/rake_pack.h"
#include "pack/s404_pack.h"
#include "pack/xpkf_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Set in main before the first seed function runs, since Write builds its paths from it.
fs::path gRoot;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = gRoot / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      std::streamsize(bytes.size()));
}

// High byte first, the order in which FuzzInput::U16 reads; bits above the low 16 are dropped.
void Put16(Bytes& b, size_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

Bytes Cat(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Frame-like payloads: the middle rows of a sample frame, with some noise.
Bytes Payload(int n, size_t size) {
    const Bytes pixels = yafa::samples::SampleFramePixels(n);
    // Starts a third of the way in, or earlier where fewer than size bytes would follow. A size
    // beyond the frame gives the whole frame, so the result can be shorter than size.
    const size_t from = std::min(pixels.size() / 3, pixels.size() - std::min(size, pixels.size()));
    Bytes out(pixels.begin() + std::ptrdiff_t(from), pixels.begin() + std::ptrdiff_t(from + std::min(size, pixels.size())));
    // The start value depends on n alone and unsigned arithmetic wraps, so the noise is the same
    // on each run.
    uint32_t noise = 12345u + uint32_t(n);
    for (size_t i = 0; i < out.size(); i += 37) {
        noise = noise * 1103515245u + 12345u;
        // Bits 16 to 23, because the low bits of such a generator repeat after short periods.
        out[i] = uint8_t(noise >> 16);
    }
    return out;
}

void PluginSeeds() {
    for (const auto& a : yafa::test::SmallFixtures()) {
        // Every frame in order as colours, then backwards as indices.
        Bytes prefix = {0, 0, 16};
        for (int i = 0; i < 8; ++i) Put16(prefix, size_t(i));
        // The top bit of a pick asks for indices: frame 7 is written as 0x80 0x07.
        for (int i = 7; i >= 0; --i) Put16(prefix, 0x8000 | size_t(i));
        Write("plugin", a.name, Cat(prefix, a.file));
    }
    const auto small = yafa::test::SmallFixtures();
    // Options 6 sets short reads and opening for indices; limit 2 means at most 3 bytes a read.
    // The 4 picks are frames 1 and 0, then 3 and 2 with the index bit.
    Write("plugin", "short-reads", Cat({6, 2, 4, 0, 1, 0, 0, 0x80, 3, 0x80, 2}, small[0].file));
}

// libyafa's and yafa check's input is the file alone.
void LibyafaSeeds() {
    for (const auto& a : yafa::test::SmallFixtures()) {
        Write("libyafa", a.name, a.file);
        Write("check", a.name, a.file);
    }
}

void S404Seeds() {
    for (int n = 0; n < 4; ++n) {
        const Bytes payload = Payload(n * 5, 600 + 500 * size_t(n));
        const Bytes frame = yafa::PackS404(payload, n == 3 ? 9 : 0);
        // Mode 0, the unpacked length and end offset from the frame header, the stream.
        Bytes seed = {0};
        // The frame holds the length at byte 8, the end offset at 12 and the stream from 16,
        // already in the order the target reads, so one copy takes all three.
        seed.insert(seed.end(), frame.begin() + 8, frame.end());
        Write("s404", "stream-" + std::to_string(n), seed);
        // The second byte is an index into the target's width table: 0, 3, 6 and 9 pick 0, 8, 11
        // and 14.
        Write("s404", "round-trip-" + std::to_string(n), Cat({1, uint8_t(n * 3)}, payload));
    }
}

void ChunkSeeds(const std::string& target, yafa::ChunkPacker packer) {
    for (int n = 0; n < 4; ++n) {
        const Bytes output = Payload(n * 6 + 1, 900 + 400 * size_t(n));
        // Odd n put 300 bytes of earlier output before the chunk: 1,300 bytes at n = 1 leave 1,000
        // to pack.
        const size_t start = n % 2 == 0 ? 0 : 300;
        const Bytes chunk = packer(output, start, output.size() - start);
        // An empty result skips both seeds for this n, the round trip included.
        if (chunk.empty()) continue;
        Bytes seed = {0};
        Put16(seed, start);
        Put16(seed, output.size() - start);
        Put16(seed, 16384);
        Put16(seed, chunk.size());
        Write(target, "chunk-" + std::to_string(n), Cat(seed, chunk));
        Bytes trip = {1};
        Put16(trip, start);
        Write(target, "round-trip-" + std::to_string(n), Cat(trip, output));
    }
}

void XpkfSeeds() {
    struct Kind {
        const char* id;
        yafa::ChunkPacker packer;
    };
    const Kind kinds[] = {{"FAST", &yafa::PackFastChunk},
                          {"NUKE", &yafa::PackNukeChunk},
                          {"RAKE", &yafa::PackRakeChunk},
                          {"FAST", nullptr}};
    int n = 0;
    for (const Kind& k : kinds) {
        const Bytes frame = Payload(n * 4 + 2, 1500);
        yafa::XpkfPackOptions options;
        std::copy(k.id, k.id + 4, options.packerId);
        options.packer = k.packer;
        options.chunkSize = 500;
        options.longHeaders = n % 2 == 1;
        options.extensionLength = n == 2 ? 6 : 0;
        const Bytes container = yafa::PackXpkf(frame, options);
        // The target adds the four tag bytes itself, so they are cut here. Mode 2, at n = 1,
        // limits each read to 37 + 1 = 38 bytes; the other modes ignore the 37.
        Write("xpkf", std::string("container-") + std::to_string(n),
              Cat({uint8_t(n == 1 ? 2 : 0), 37}, Bytes(container.begin() + 4, container.end())));
        ++n;
    }
}

void DifferentialSeeds() {
    // Pair 0: planes, 160 x 12 at depth 5 with 20 row bytes.
    Bytes planes = {0, 0, 160, 11, 4, 0};
    const Bytes source = Payload(3, 160 / 8 * 12 * 5);
    Write("differential", "planes", Cat(planes, source));
    Write("differential", "planes-narrow", Cat({0, 0, 5, 3, 7, 1}, Payload(4, 60)));
    // Pairs 1 and 2: HAM6, HAM8 and colour pixels; the palette comes from the payload.
    Write("differential", "ham6", Cat({1, 0, 63, 3}, Payload(5, 1024 + 64 * 4)));
    Write("differential", "ham8", Cat({1, 1, 63, 3}, Payload(6, 1024 + 64 * 4)));
    Write("differential", "rgb24", Cat({2, 4, 30, 2}, Payload(7, 1024 + 31 * 3 * 3)));
    Write("differential", "rgb15", Cat({2, 3, 30, 2}, Payload(8, 1024 + 31 * 3 * 2)));
    // Pair 3: copies up and down that overlap their source.
    Write("differential", "copy-up", Cat({3, 1, 1, 0, 0, 100, 0, 3, 0, 50}, Payload(9, 300)));
    Write("differential", "copy-down", Cat({3, 0, 1, 0, 0, 200, 0, 2, 0, 120}, Payload(10, 300)));
    // Pair 6: a NUKE chunk laid out token by token after 1,000 bytes of earlier output.
    Write("differential", "nuke-tokens", Cat({6, 0x03, 0xE8, 0, 1}, Payload(11, 2000)));
    // Pair 7: S404 frames packed from a payload, whole and with a byte changed into half a block.
    Write("differential", "s404-packed", Cat({7, 0, 0, 0, 0, 0}, Payload(12, 1500)));
    Write("differential", "s404-packed-changed", Cat({7, 2, 1, 40, 0x10, 255}, Payload(13, 1500)));
    // Pair 8: a packed RAKE region after 1000 earlier bytes, with the
    // container's margin, unchanged and with one changed byte.
    Write("differential", "rake-packed", Cat({8, 3, 232, 1, 0}, Payload(13, 3000)));
    Write("differential", "rake-changed", Cat({8, 3, 232, 1, 1, 0, 200, 0x10}, Payload(14, 3000)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    gRoot = argv[1];
    PluginSeeds();
    LibyafaSeeds();
    S404Seeds();
    ChunkSeeds("fast", &yafa::PackFastChunk);
    ChunkSeeds("nuke", &yafa::PackNukeChunk);
    ChunkSeeds("rake", &yafa::PackRakeChunk);
    XpkfSeeds();
    DifferentialSeeds();
    return 0;
}

// The four unpackers on content made by the project's packers, beside LZ4's
// and zstd's decoders on the same original bytes.
#include <lz4.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "bench/corpus.h"
#include "samples/sample_animation.h"
#include "unpack/chunk_decoder.h"
#include "unpack/fast.h"
#include "pack/fast_pack.h"
#include "unpack/nuke.h"
#include "pack/nuke_pack.h"
#include "unpack/rake.h"
#include "pack/rake_pack.h"
#include "unpack/s404.h"
#include "pack/s404_pack.h"
#include "unpack/xpkf.h"
#include "pack/xpkf_pack.h"

namespace yafa::bench {
namespace {

constexpr size_t kChunkSize = 32768;  // what the XPKF writer cuts frames into

struct Corpus {
    std::string name;
    std::vector<Bytes> frames;
    size_t bytes() const {
        size_t n = 0;
        for (const Bytes& f : frames) n += f.size();
        return n;
    }
};

std::vector<Corpus> Corpora() {
    std::vector<Corpus> corpora;
    corpora.push_back({"sample", samples::SampleStoredFrames()});
    auto firstFrames = [](const Animation& a, const char* name) {
        return Corpus{name, std::vector<Bytes>(a.images.begin(), a.images.begin() + 4)};
    };
    corpora.push_back(firstFrames(Ham6Delta(), "ham6_320x256"));
    corpora.push_back(firstFrames(Chunky8(), "chunky8_640x480"));
    corpora.push_back(firstFrames(Rgb24(), "rgb24_320x200"));
    return corpora;
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "yafa-bench: %s\n", what.c_str());
    std::exit(1);
}

// One frame as XPKF chunks of one packer, decoded straight into an output
// block with the container's margin, as UnpackXpkf does.
struct ChunkedFrame {
    struct Chunk {
        Bytes data;  // rounded up to 4 bytes, as the container stores it
        uint32_t packedLength;
        size_t start, length;
    };
    std::vector<Chunk> chunks;
    Bytes out;
};

ChunkedFrame PackChunks(const Bytes& frame, ChunkPacker packer) {
    ChunkedFrame f;
    for (size_t start = 0; start < frame.size(); start += kChunkSize) {
        const size_t length = std::min(kChunkSize, frame.size() - start);
        Bytes data = packer(frame, start, length);
        const auto packed = uint32_t(data.size());
        data.resize((data.size() + 3) & ~size_t{3}, 0);
        f.chunks.push_back({std::move(data), packed, start, length});
    }
    f.out.assign(frame.size() + XPKF_OUTPUT_MARGIN, 0);
    return f;
}

void RegisterChunked(const char* stage, ChunkPacker packer, ChunkDecoder decoder, const Corpus& corpus) {
    auto frames = std::make_shared<std::vector<ChunkedFrame>>();
    for (const Bytes& frame : corpus.frames) {
        ChunkedFrame f = PackChunks(frame, packer);
        for (const auto& c : f.chunks)
            if (!decoder(c.data, c.packedLength, f.out, c.start, c.length)) Fail(std::string(stage) + " refused its own chunk");
        if (std::memcmp(f.out.data(), frame.data(), frame.size()) != 0) Fail(std::string(stage) + " decoded wrongly");
        frames->push_back(std::move(f));
    }
    Register(std::string(stage) + "/" + corpus.name, int64_t(corpus.bytes()), [frames, decoder] {
        for (ChunkedFrame& f : *frames) {
            for (const auto& c : f.chunks) decoder(c.data, c.packedLength, f.out, c.start, c.length);
            benchmark::DoNotOptimize(f.out.data());
        }
    });
}

void RegisterS404(const Corpus& corpus) {
    struct Frame {
        Bytes input;  // from the header's end on, with the 16 bytes that follow the frame in a file
        uint32_t endOffset;
        Bytes out;
    };
    auto frames = std::make_shared<std::vector<Frame>>();
    for (const Bytes& frame : corpus.frames) {
        const Bytes packed = PackS404(frame);
        Frame f;
        f.input.assign(packed.begin() + 16, packed.end());
        f.input.resize(f.input.size() + 16, 0);
        f.endOffset = uint32_t(packed[12]) << 24 | uint32_t(packed[13]) << 16 | uint32_t(packed[14]) << 8 | packed[15];
        f.out.assign(frame.size(), 0);
        if (!DecodeS404(f.input, f.endOffset, f.out) || f.out != frame) Fail("UnpackS404 decoded wrongly");
        frames->push_back(std::move(f));
    }
    Register("UnpackS404/" + corpus.name, int64_t(corpus.bytes()), [frames] {
        for (Frame& f : *frames) {
            DecodeS404(f.input, f.endOffset, f.out);
            benchmark::DoNotOptimize(f.out.data());
        }
    });
}

// LZ4 at its default level and zstd at its default level, one frame per block.
void RegisterReferences(const std::string& stage, const Corpus& corpus) {
    struct Frame {
        std::vector<char> packed;
        std::vector<char> out;
    };
    auto lz4 = std::make_shared<std::vector<Frame>>();
    auto zstd = std::make_shared<std::vector<Frame>>();
    for (const Bytes& frame : corpus.frames) {
        Frame l;
        l.packed.resize(size_t(LZ4_compressBound(int(frame.size()))));
        const int n = LZ4_compress_default(reinterpret_cast<const char*>(frame.data()), l.packed.data(), int(frame.size()),
                                           int(l.packed.size()));
        if (n <= 0) Fail("LZ4 could not pack");
        l.packed.resize(size_t(n));
        l.out.resize(frame.size());
        lz4->push_back(std::move(l));

        Frame z;
        z.packed.resize(ZSTD_compressBound(frame.size()));
        const size_t m = ZSTD_compress(z.packed.data(), z.packed.size(), frame.data(), frame.size(), ZSTD_CLEVEL_DEFAULT);
        if (ZSTD_isError(m)) Fail("zstd could not pack");
        z.packed.resize(m);
        z.out.resize(frame.size());
        zstd->push_back(std::move(z));
    }
    Register("lz4/" + stage + "/" + corpus.name, int64_t(corpus.bytes()), [lz4] {
        for (Frame& f : *lz4) {
            LZ4_decompress_safe(f.packed.data(), f.out.data(), int(f.packed.size()), int(f.out.size()));
            benchmark::DoNotOptimize(f.out.data());
        }
    });
    std::shared_ptr<ZSTD_DCtx> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    Register("zstd/" + stage + "/" + corpus.name, int64_t(corpus.bytes()), [zstd, context] {
        for (Frame& f : *zstd) {
            ZSTD_decompressDCtx(context.get(), f.out.data(), f.out.size(), f.packed.data(), f.packed.size());
            benchmark::DoNotOptimize(f.out.data());
        }
    });
}

}  // namespace

void RegisterUnpackBenchmarks() {
    for (const Corpus& corpus : Corpora()) {
        RegisterChunked("UnpackFast", &PackFastChunk, &UnpackFastChunk, corpus);
        RegisterReferences("UnpackFast", corpus);
        RegisterChunked("UnpackNuke", &PackNukeChunk, &UnpackNukeChunk, corpus);
        RegisterReferences("UnpackNuke", corpus);
        RegisterChunked("UnpackRake", &PackRakeChunk, &UnpackRakeChunk, corpus);
        RegisterReferences("UnpackRake", corpus);
        RegisterS404(corpus);
        RegisterReferences("UnpackS404", corpus);
    }
}

}  // namespace yafa::bench

// The four unpackers on frames packed by the project's packers, each beside
// LZ4's and zstd's decoders on the same unpacked bytes.
#include <lz4.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_generateSequences, for zstd's sequence count
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "bench/bench.h"
#include "bench/corpus.h"
#include "bench/packed_frames.h"
#include "samples/sample_animation.h"
#include "support/reference_unpack.h"
#include "unpack/nuke_format.h"

namespace yafa::bench {
namespace {

// Filled in steps: RegisterUnpackCases sets the packed size, RegisterXpkf or RegisterS404 adds the
// unpacked size and the tokens, and LzReferences adds the LZ4 and zstd figures. SizeCounters and
// PrintSizes must come after these.
struct Sizes {
    size_t unpacked = 0, packed = 0, lz4 = 0, zstd = 0;
    size_t tokens = 0, lz4Tokens = 0;  // FAST literals, NUKE literal groups, S404 literals and runs, and matches; LZ4 sequences
    size_t zstdTokens = 0;             // zstd sequences
    size_t tokenBytes = 0;             // the unpacked bytes of the packed chunks
};

// An LZ4 block's sequences: literals and a match each (the last one literals only).
size_t Lz4Sequences(const std::vector<char>& block) {
    const auto* p = reinterpret_cast<const uint8_t*>(block.data());
    const uint8_t* const end = p + block.size();
    size_t count = 0;
    // A nibble of 15 means that more bytes follow, up to and including the first one below 255.
    // With 255 and 10 after it the length is 15 + 255 + 10 = 280. The call also moves p past those
    // bytes.
    auto length = [&](size_t n) {
        if (n == 15)
            for (uint8_t more = 255; more == 255 && p < end; n += more) more = *p++;
        return n;
    };
    while (p < end) {
        const uint8_t token = *p++;
        // The call runs before the addition, so p first passes the extra length bytes and then the
        // literals.
        p += length(token >> 4);
        ++count;
        // The last sequence has no match, so the block ends right after its literals and there is
        // no offset to skip.
        if (p >= end) break;
        p += 2;
        // Called just to move p past the extra length bytes of the match; the length itself is not
        // needed for the count.
        length(token & 15);
    }
    return count;
}

// A FAST chunk's tokens: 16 for every control word.
size_t FastTokens(const XpkfFrame::Chunk& c) {
    // The chunk is read from both ends. The control and match words are taken from the back, with
    // words as the end of what is left, while the literals counted here lie at the front. The walk
    // stops when the two meet.
    size_t words = c.packedLength, literals = 0, tokens = 0;
    while (words >= 2 && words > literals) {
        words -= 2;
        const unsigned control = unsigned(c.data[words]) << 8 | c.data[words + 1];
        const unsigned matches = unsigned(__builtin_popcount(control));
        // A set bit is a match and takes a two-byte word; a clear bit is a literal of one byte.
        // Control 0x8001 thus takes 2 + 4 bytes from the back and 14 literals from the front. The
        // minimum keeps the unsigned count from wrapping below zero.
        words -= std::min<size_t>(words, 2 * matches);
        literals += 16 - matches;
        tokens += 16;
    }
    return tokens;
}

// A NUKE chunk's tokens: every match and every group of literals, walking
// its word stream as the decoder's readers take it. The chunk decodes.
size_t NukeTokens(const XpkfFrame::Chunk& c) {
    struct Bits {
        uint32_t value = 0;
        unsigned left = 0;
    };
    // Four readers share one position in the chunk, and each fetches its next word when it runs
    // empty. The calls below must therefore keep the order of the stream, even where a value is
    // thrown away, or later words go to the wrong reader.
    Bits flags, counts, offsets, nibbles;
    size_t words = 0;
    auto take = [&](Bits& r, unsigned n) {
        uint32_t v = 0;
        for (; n > 0; --n) {
            // Reads two bytes at the old position and steps past them; bits then come out highest
            // first. Asking for zero bits fetches nothing and returns 0.
            if (r.left == 0) r.value = ReadBigEndian(c.data, (words += 2) - 2, 2), r.left = 16;
            v = v << 1 | (r.value >> --r.left & 1);
        }
        return v;
    };
    auto nibble = [&] {
        // Nibbles come from four-byte words, lowest first: 0x12345678 gives 8, then 7, then 6.
        if (nibbles.left == 0) nibbles.value = ReadBigEndian(c.data, (words += 4) - 4, 4), nibbles.left = 8;
        --nibbles.left;
        const uint32_t v = nibbles.value & 15;
        nibbles.value >>= 4;
        return v;
    };
    // kRun holds the literals that a two-bit count code adds, kAdds the extra length it adds to a
    // long match. In both, code 0 also means that more follows.
    static constexpr uint8_t kRun[4] = {3, 4, 3, 2}, kAdds[4] = {3, 3, 2, 1};
    size_t pos = 0, tokens = 0;
    for (;;) {
        // A 0 flag puts a group of literals before the match; a 1 flag goes straight to the match.
        if (take(flags, 1) == 0) {
            ++tokens;
            if (take(flags, 1) == 1) {
                ++pos;
            } else {
                // Code 0 adds 3 literals and asks for another code; any other code ends the group.
                // The codes 0, 0, 2 give 3 + 3 + 3 = 9 literals.
                for (uint32_t code = 0; code == 0; pos += kRun[code]) code = take(counts, 2);
            }
            // The walk can end only here, after a group of literals. After a match it goes on to
            // the next flag.
            if (pos >= c.length) return tokens;
        }
        ++tokens;
        const uint32_t n = nibble();
        // The offset is read to keep the reader in step and then dropped, as the count needs no
        // match position.
        take(offsets, NUKE_MATCH_CLASSES[n].offsetBits);
        pos += NUKE_MATCH_CLASSES[n].length;
        if (n < NUKE_LONG_MATCH_NIBBLE) continue;
        const uint32_t code = take(counts, 2);
        pos += kAdds[code];
        // After code 0, nibbles extend the match: a 0 adds 15 and asks for another, and any other
        // value e adds 16 - e and ends it. Code 0 with nibbles 0 and 14 adds 3 + 15 + 2 = 20 to
        // the class length. Codes 1 to 3 read no nibbles.
        for (uint32_t e = code == 0 ? 0 : 1; e == 0; pos += e == 0 ? 15 : 16 - e) e = nibble();
    }
}

// zstd's sequences for a frame at the default level: a literal run and a match each.
size_t ZstdSequences(ZSTD_CCtx* context, const Bytes& frame) {
    // The bound gives room for the largest possible number of sequences; the list itself is
    // dropped after counting.
    std::vector<ZSTD_Sequence> sequences(ZSTD_sequenceBound(frame.size()));
    const size_t n = ZSTD_generateSequences(context, sequences.data(), sequences.size(), frame.data(), frame.size());
    if (ZSTD_isError(n)) Fail("zstd could not give its sequences");
    return n;
}

// LZ4 and zstd at their default levels, one block per frame.
std::vector<Reference> LzReferences(const std::vector<Bytes>& frames, Sizes& sizes) {
    struct Frame {
        std::vector<char> packed;
        std::vector<char> out;
    };
    auto lz4 = std::make_shared<std::vector<Frame>>();
    auto zstd = std::make_shared<std::vector<Frame>>();
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> sequenceContext(ZSTD_createCCtx(), &ZSTD_freeCCtx);
    for (const Bytes& frame : frames) {
        Frame l;
        l.packed.resize(size_t(LZ4_compressBound(int(frame.size()))));
        const int n = LZ4_compress_default(reinterpret_cast<const char*>(frame.data()), l.packed.data(), int(frame.size()),
                                           int(l.packed.size()));
        if (n <= 0) Fail("LZ4 could not pack");
        // Cut to the real size before it is used, since the ratio, the sequence walk and the
        // decoder all take the length of this vector.
        l.packed.resize(size_t(n));
        l.out.resize(frame.size());
        sizes.lz4 += l.packed.size();
        sizes.lz4Tokens += Lz4Sequences(l.packed);
        lz4->push_back(std::move(l));

        Frame z;
        z.packed.resize(ZSTD_compressBound(frame.size()));
        const size_t m = ZSTD_compress(z.packed.data(), z.packed.size(), frame.data(), frame.size(), ZSTD_CLEVEL_DEFAULT);
        if (ZSTD_isError(m)) Fail("zstd could not pack");
        z.packed.resize(m);
        z.out.resize(frame.size());
        sizes.zstd += z.packed.size();
        sizes.zstdTokens += ZstdSequences(sequenceContext.get(), frame);
        zstd->push_back(std::move(z));
    }
    // One decoding context serves all zstd frames and iterations, so creating it stays out of the
    // timing. The lambda shares ownership, as it outlives this function.
    std::shared_ptr<ZSTD_DCtx> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    return {{"lz4",
             [lz4] {
                 for (Frame& f : *lz4) {
                     LZ4_decompress_safe(f.packed.data(), f.out.data(), int(f.packed.size()), int(f.out.size()));
                     benchmark::DoNotOptimize(f.out.data());
                 }
             }},
            {"zstd", [zstd, context] {
                 for (Frame& f : *zstd) {
                     ZSTD_decompressDCtx(context.get(), f.out.data(), f.out.size(), f.packed.data(), f.packed.size());
                     benchmark::DoNotOptimize(f.out.data());
                 }
             }}};
}

std::vector<std::pair<std::string, double>> SizeCounters(const Sizes& s) {
    auto ratio = [&](size_t packed) { return packed == 0 ? 0.0 : double(s.unpacked) / double(packed); };
    std::vector<std::pair<std::string, double>> counters = {
        {"packed_ratio", ratio(s.packed)}, {"lz4_packed_ratio", ratio(s.lz4)}, {"zstd_packed_ratio", ratio(s.zstd)}};
    // The RAKE cases, and cases in which every chunk is stored, have no tokens. They get the
    // ratios alone, which also avoids a division by zero.
    if (s.tokens > 0) {
        // Just the bytes of packed chunks count here. If 600 of 1000 bytes come from 100 tokens
        // and the rest is stored, this gives 6 bytes per token, while tokens_per_byte below gives
        // 0.1.
        counters.emplace_back("bytes_per_token", double(s.tokenBytes) / double(s.tokens));
        counters.emplace_back("lz4_bytes_per_token", double(s.unpacked) / double(s.lz4Tokens));
        counters.emplace_back("zstd_bytes_per_token", double(s.unpacked) / double(s.zstdTokens));
        // Stored chunks take time but no token: the time per token counts all of it.
        counters.emplace_back("tokens_per_byte", double(s.tokens) / double(s.unpacked));
    }
    return counters;
}

// Any name other than the three tested ends up as UnpackS404.
std::string StageOf(const std::string& packer) {
    if (packer == "FAST") return "UnpackFast";
    if (packer == "NUKE") return "UnpackNuke";
    if (packer == "RAKE") return "UnpackRake";
    return "UnpackS404";
}

// The frames must not be empty and must share one packer, because the decoder is picked from the
// first frame and used for all. RegisterUnpackCases groups them that way. Originals and sizes
// should come in fresh, apart from the packed size, as this adds to both.
void RegisterXpkf(const std::string& name, std::vector<XpkfFrame> xpkf, std::vector<Bytes>& originals, Sizes& sizes) {
    auto frames = std::make_shared<std::vector<XpkfFrame>>(std::move(xpkf));
    const ChunkDecoder decoder = DecoderFor(frames->front().packer);
    for (XpkfFrame& f : *frames) {
        // This first decode checks the frame and fills its output, from which the original bytes
        // are taken. It also has to pass before the token walks below, which do not check the
        // chunk themselves.
        if (!DecodeXpkfFrame(f, decoder)) Fail(name + ": the decoder refused a chunk");
        originals.push_back(Unpacked(f));
        sizes.unpacked += originals.back().size();
        for (const XpkfFrame::Chunk& c : f.chunks) {
            // Stored chunks have no tokens, and there is no token walk for RAKE, so its counts
            // stay 0.
            if (!c.packed || (f.packer != "FAST" && f.packer != "NUKE")) continue;
            sizes.tokens += f.packer == "FAST" ? FastTokens(c) : NukeTokens(c);
            sizes.tokenBytes += c.length;
        }
    }
    // Made before the call below, because SizeCounters reads the LZ4 and zstd sizes that this
    // fills in. Nested in the same argument list, the two could run in either order.
    auto references = LzReferences(originals, sizes);
    RegisterPair(name, int64_t(sizes.unpacked), [frames, decoder] {
        for (XpkfFrame& f : *frames) {
            DecodeXpkfFrame(f, decoder);
            benchmark::DoNotOptimize(f.out.data());
        }
    }, std::move(references), SizeCounters(sizes));
}

// Works like RegisterXpkf, but each frame is one stream without chunks, so all its unpacked bytes
// count as token bytes.
void RegisterS404(const std::string& name, std::vector<S404Frame> s404, std::vector<Bytes>& originals, Sizes& sizes) {
    auto frames = std::make_shared<std::vector<S404Frame>>(std::move(s404));
    for (S404Frame& f : *frames) {
        if (!DecodeS404Frame(f)) Fail(name + ": the decoder refused its stream");
        originals.push_back(f.out);
        sizes.unpacked += f.out.size();
        // The tokens, as the plain decoder counts them while it checks the output.
        Bytes plain(f.out.size());
        // The output must match the plain decoder's byte for byte before the case is registered,
        // so a wrong decoder stops the program instead of giving a figure.
        if (!test::ReferenceDecodeS404(f.input, f.endOffset, plain, &sizes.tokens) || plain != f.out)
            Fail(name + ": the plain decoder disagrees");
        sizes.tokenBytes += f.out.size();
    }
    auto references = LzReferences(originals, sizes);
    RegisterPair(name, int64_t(sizes.unpacked), [frames] {
        for (S404Frame& f : *frames) {
            DecodeS404Frame(f);
            benchmark::DoNotOptimize(f.out.data());
        }
    }, std::move(references), SizeCounters(sizes));
}

void PrintSizes(const std::string& name, const Sizes& s) {
    auto ratio = [&](size_t packed) { return packed == 0 ? 0.0 : double(s.unpacked) / double(packed); };
    std::printf("%-48s %10zu %8.2f %8.2f %8.2f\n", name.c_str(), s.unpacked, ratio(s.packed), ratio(s.lz4), ratio(s.zstd));
}

void PrintSizesHeader() {
    // Static, so the header is printed once although each corpus and packing comes through here.
    static bool printed = false;
    if (printed) return;
    printed = true;
    std::printf("%-48s %10s %8s %8s %8s\n", "corpus (unpacked bytes / packed bytes)", "bytes", "packer", "lz4", "zstd");
}

// The frames of the run-heavy corpora: the sample's and the first four
// full frames of each scene animation.
std::vector<std::pair<std::string, std::vector<Bytes>>> RunHeavyCorpora() {
    // Copies four images, so the animation must have at least that many.
    auto firstFrames = [](const Animation& a) { return std::vector<Bytes>(a.images.begin(), a.images.begin() + 4); };
    return {{"sample", samples::SampleStoredFrames()},
            {"ham6_320x256", firstFrames(Ham6Delta())},
            {"chunky8_640x480", firstFrames(Chunky8())},
            {"rgb24_320x200", firstFrames(Rgb24())}};
}

}  // namespace

// Sorts the frames by the packer found in their own data and registers one case for each packer
// present. A frame that neither reader accepts is left out.
void RegisterUnpackCases(const std::string& caseName, const std::vector<Bytes>& bodyFrames) {
    std::map<std::string, std::vector<XpkfFrame>> xpkf;
    std::vector<S404Frame> s404;
    std::map<std::string, size_t> packedBytes;
    for (const Bytes& frame : bodyFrames) {
        if (auto f = ReadXpkfFrame(frame)) {
            // Counts the whole frame as it lies in the file, headers included, so the packed ratio
            // carries their cost too.
            packedBytes[f->packer] += frame.size();
            xpkf[f->packer].push_back(std::move(*f));
        } else if (auto s = ReadS404Frame(frame)) {
            packedBytes["S404"] += frame.size();
            s404.push_back(std::move(*s));
        }
    }
    PrintSizesHeader();
    for (auto& [packer, frames] : xpkf) {
        const std::string name = StageOf(packer) + "/" + caseName;
        std::vector<Bytes> originals;
        Sizes sizes;
        sizes.packed = packedBytes[packer];
        // The sizes are complete only when this returns, so the table line is printed after it.
        RegisterXpkf(name, std::move(frames), originals, sizes);
        PrintSizes(name, sizes);
    }
    if (!s404.empty()) {
        const std::string name = "UnpackS404/" + caseName;
        std::vector<Bytes> originals;
        Sizes sizes;
        sizes.packed = packedBytes["S404"];
        RegisterS404(name, std::move(s404), originals, sizes);
        PrintSizes(name, sizes);
    }
}

void RegisterUnpackBenchmarks() {
    std::vector<std::pair<std::string, std::vector<Bytes>>> corpora = RunHeavyCorpora();
    // The realistic corpora as their files hold them: full frames and deltas.
    for (const Animation& a : RealisticAnimations()) corpora.emplace_back(a.name, a.builder.frames);
    for (const auto& [name, frames] : corpora) {
        for (samples::Packing packing :
             {samples::Packing::Fast, samples::Packing::Nuke, samples::Packing::Rake, samples::Packing::S404}) {
            std::vector<Bytes> packed;
            // The frame's index goes along to the packer, so packing starts from 0 again for each
            // corpus and method.
            for (size_t i = 0; i < frames.size(); ++i) packed.push_back(samples::PackFrame(frames[i], packing, int(i)));
            RegisterUnpackCases(name, packed);
        }
    }
    // Pushes the table out now, ahead of whatever the benchmark run prints later.
    std::fflush(stdout);
}

}  // namespace yafa::bench

// The packers beside zlib level 9 on the same frames: Pack<packer>/<corpus>
// packs every frame of the corpus alone, as `yafa create --pack` does, and
// reports input MB/s with the counters packed (bytes), zlib9 (bytes) and
// ratio (packed / zlib9), and zlib9_fixed and fixed_ratio beside deflate
// held to its fixed codes (zlib's matches without its entropy coding);
// zlib9/<corpus> is zlib's own speed there.
// Corpora: the sample animation's frames as stored and as whole chunky
// frames (the layout `yafa create` picks for it), photographs (palette chunky and
// planar, HAM6, 24-bit, pan deltas), cartoon frames, and one photograph's
// 320 x 256 frame of 8 bitplanes alone.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "pack/pack_smallest.h"
#include "support/pack_corpus.h"

namespace yafa::bench {
namespace {

// The corpus is built on first use, so that runs filtered to other figures
// do not load photographs.
const test::PackCorpus& Corpus(const std::string& name) {
    static const test::PackCorpus sample = test::SampleCorpus();
    if (name == "sample") return sample;
    if (name == "sample_chunky") {
        static const test::PackCorpus chunky = test::SampleChunkyCorpus();
        return chunky;
    }
    if (name == "cartoon") {
        static const test::PackCorpus cartoon = test::CartoonCorpus();
        return cartoon;
    }
    static const test::PackCorpus photo = test::PhotoCorpus(4);
    if (name == "photo_planar8") {
        // One 320 x 256 frame of 8 bitplanes: the speed a frame takes.
        static const test::PackCorpus one{name, {photo.frames.empty() ? std::vector<uint8_t>{} : photo.frames[1]}};
        return one;
    }
    return photo;
}

size_t Bytes(const test::PackCorpus& corpus) {
    size_t n = 0;
    for (const auto& f : corpus.frames) n += f.size();
    return n;
}

size_t Sum(const test::PackCorpus& corpus, size_t (*size)(const std::vector<uint8_t>&)) {
    size_t n = 0;
    for (const auto& f : corpus.frames) n += size(f);
    return n;
}

void Run(benchmark::State& state, const std::string& corpusName,
         const std::function<size_t(const std::vector<uint8_t>&)>& pack) {
    const test::PackCorpus& corpus = Corpus(corpusName);
    if (corpus.frames.empty() || corpus.frames[0].empty()) {
        state.SkipWithError("no frames (photographs not installed?)");
        return;
    }
    size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        for (const auto& frame : corpus.frames) packed += pack(frame);
        benchmark::DoNotOptimize(packed);
    }
    const size_t zlib = Sum(corpus, test::Zlib9Size);
    const size_t fixed = Sum(corpus, test::Zlib9FixedSize);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes(corpus)));
    state.counters["packed"] = double(packed);
    state.counters["zlib9"] = double(zlib);
    state.counters["ratio"] = double(packed) / double(zlib);
    state.counters["zlib9_fixed"] = double(fixed);
    state.counters["fixed_ratio"] = double(packed) / double(fixed);
}

const bool kRegistered = [] {
    const FramePacker packers[] = {FramePacker::S404, FramePacker::Fast, FramePacker::Nuke, FramePacker::Rake,
                                   FramePacker::Smallest};
    for (const char* corpus : {"sample", "sample_chunky", "photo", "cartoon", "photo_planar8"}) {
        const std::string name = corpus;
        for (FramePacker packer : packers) {
            std::string figure = FramePackerName(packer);
            figure[0] = char(figure[0] - 'a' + 'A');
            benchmark::RegisterBenchmark(("Pack" + figure + "/" + name).c_str(), [name, packer](benchmark::State& s) {
                Run(s, name, [packer](const std::vector<uint8_t>& f) { return PackFrame(f, packer).size(); });
            })->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(("zlib9/" + name).c_str(), [name](benchmark::State& s) {
            Run(s, name, [](const std::vector<uint8_t>& f) { return test::Zlib9Size(f); });
        })->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace yafa::bench

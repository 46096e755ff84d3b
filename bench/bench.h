// Shared pieces of yafa-bench. A figure is named <stage>/<case>; its loop runs
// the stage and each of its references in turn, so that a noisy machine slows
// both alike, and reports per reference a counter ratio_<reference> (the
// stage's speed over the reference's, from the same loop) beside the
// reference's own <reference>_bytes_per_second.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "writer/yafa_writer.h"

namespace yafa::bench {

using writer::Bytes;

void RegisterStageBenchmarks();
void RegisterUnpackBenchmarks();
void RegisterLoadFrameBenchmarks();
// The cases of a YAFA file's own frames, named <stage>/<file name without .yafa>.
void RegisterFileBenchmarks(const std::string& path);
// Unpack<Packer>/<caseName> for every packer among frames (as they lie in a
// BODY; stored frames are left out), beside lz4 and zstd on the same bytes.
void RegisterUnpackCases(const std::string& caseName, const std::vector<writer::Bytes>& frames);
// LoadFrame/<name>_forward of the file at path, through yafa.zvp.
void RegisterFileLoadFrame(const std::string& name, const std::string& path);
// yafa create's encoders: delta encoding beside the plain search, quantising.
void RegisterCreateBenchmarks();
// Whole exports through the yafa command: every core beside one.
void RegisterExportBenchmarks();
// LoadFrame/<animation>_back400: a jump back through a long delta animation.
void RegisterCatchUpBenchmarks();
void RegisterHamBenchmarks();

struct Reference {
    std::string name;  // memcpy, plain, lz4 or zstd
    std::function<void()> run;
};

// Registers <name>: fn and every reference alternated in one loop, each
// producing bytesPerRun output bytes. extra counters are added as they stand.
void RegisterPair(const std::string& name, int64_t bytesPerRun, std::function<void()> fn,
                  std::vector<Reference> references, std::vector<std::pair<std::string, double>> extra = {});

// n bytes between two page-aligned blocks, so that the copy runs at the
// machine's best. (Blocks that lie at a small distance modulo 4 KB, as two
// heap blocks one after the other may, slow some processors' copies down by
// a factor of ten, which would flatter every figure measured against them.)
class CopyPair {
public:
    explicit CopyPair(size_t n)
        : n_(n), from_(Page(n), &std::free), to_(Page(n), &std::free) {
        std::memset(from_.get(), 1, n);
        std::memset(to_.get(), 0, n);
    }
    void Copy() {
        std::memcpy(to_.get(), from_.get(), n_);
        benchmark::DoNotOptimize(to_.get());
    }

private:
    static uint8_t* Page(size_t n) { return static_cast<uint8_t*>(std::aligned_alloc(4096, (n + 4095) / 4096 * 4096)); }
    size_t n_;
    std::unique_ptr<uint8_t, decltype(&std::free)> from_, to_;
};

// The memcpy reference of bytes output bytes.
inline Reference MemcpyReference(size_t bytes) {
    auto pair = std::make_shared<CopyPair>(bytes);
    return {"memcpy", [pair] { pair->Copy(); }};
}

[[noreturn]] void Fail(const std::string& what);

}  // namespace yafa::bench

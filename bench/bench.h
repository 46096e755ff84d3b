// Shared pieces of yafa-bench. Figures are named <stage>/<case> and the
// references they are measured against <reference>/<stage>/<case>, so that the
// ratio report at the end of a run finds every pair by name.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace yafa::bench {

void RegisterStageBenchmarks();
void RegisterUnpackBenchmarks();
void RegisterLoadFrameBenchmarks();
void RegisterExportBenchmarks();
void RegisterCatchUpBenchmarks();
void RegisterHamBenchmarks();

// Registers fn under name; every iteration produces bytesPerIteration output bytes.
template <typename Fn>
void Register(const std::string& name, int64_t bytesPerIteration, Fn fn) {
    benchmark::RegisterBenchmark(name.c_str(), [bytesPerIteration, fn = std::move(fn)](benchmark::State& state) mutable {
        for (auto _ : state) fn();
        state.SetBytesProcessed(int64_t(state.iterations()) * bytesPerIteration);
    });
}

// The memcpy references: n bytes between two page-aligned blocks, so that
// the copy runs at the machine's best. (Blocks that lie at a small distance
// modulo 4 KB, as two heap blocks one after the other may, slow some
// processors' copies down by a factor of ten, which would flatter every
// figure measured against them.)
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

// Registers memcpy/<name>: a copy of bytes output bytes per iteration.
inline void RegisterMemcpy(const std::string& name, size_t bytes) {
    auto pair = std::make_shared<CopyPair>(bytes);
    Register("memcpy/" + name, int64_t(bytes), [pair] { pair->Copy(); });
}

}  // namespace yafa::bench

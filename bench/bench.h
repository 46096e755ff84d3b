// Shared pieces of yafa-bench. Figures are named <stage>/<case> and the
// references they are measured against <reference>/<stage>/<case>, so that the
// ratio report at the end of a run finds every pair by name.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>

namespace yafa::bench {

void RegisterStageBenchmarks();
void RegisterUnpackBenchmarks();
void RegisterLoadFrameBenchmarks();

// Registers fn under name; every iteration produces bytesPerIteration output bytes.
template <typename Fn>
void Register(const std::string& name, int64_t bytesPerIteration, Fn fn) {
    benchmark::RegisterBenchmark(name.c_str(), [bytesPerIteration, fn = std::move(fn)](benchmark::State& state) mutable {
        for (auto _ : state) fn();
        state.SetBytesProcessed(int64_t(state.iterations()) * bytesPerIteration);
    });
}

}  // namespace yafa::bench

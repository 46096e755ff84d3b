// Runs independent steps of an encoder on every core.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace yafa::encode {

// Calls step(i) for every i below n on up to `threads` threads (0: one per
// core); returns when all are done. Steps must not depend on each other.
template <class Step>
void ParallelFor(size_t n, unsigned threads, Step step) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < n;) step(i);
    };
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (size_t t = 1; t < std::min<size_t>(threads, n); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

}  // namespace yafa::encode

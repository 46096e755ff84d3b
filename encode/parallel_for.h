// Runs independent steps of an encoder on every core.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace yafa::encode {

// Calls step(i) for every i below n on up to `threads` threads (0: one per
// core); returns when all are done. Steps must not depend on each other. The
// first exception a step throws (std::bad_alloc, say) stops the steps not
// yet begun and is thrown again here, on the caller's thread.
template <class Step>
void ParallelFor(size_t n, unsigned threads, Step step) {
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        try {
            for (size_t i; (i = next++) < n;) step(i);
        } catch (...) {
            next = n;
            const std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    };
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    // A thread that cannot be started (no memory or threads left) leaves its share to the others.
    try {
        for (size_t t = 1; t < std::min<size_t>(threads, n); ++t) pool.emplace_back(work);
    } catch (...) {
    }
    work();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace yafa::encode

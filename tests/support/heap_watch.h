// What the process heap holds, and a gate on the plug-in's allocator, for
// tests of leaks, failed allocations and allocation sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "plugin/allocator.h"

namespace yafa::test {

// Bytes the heap has handed out and not taken back, where the build can
// count them exactly (with AddressSanitizer); 0 elsewhere, where leaks are
// left to the sanitizer builds.
size_t HeapBytesInUse();

// Counts the plug-in's allocations and fails the one numbered failAt
// (counting from 1; 0 fails none), from construction until destruction.
class AllocationCounter {
public:
    explicit AllocationCounter(int64_t failAt = 0);
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
    ~AllocationCounter();

    int64_t calls() const { return calls_; }
    bool failed() const { return failAt_ > 0 && calls_ >= failAt_; }

private:
    static bool Gate(void* self);
    int64_t failAt_;
    int64_t calls_ = 0;
};

// The bytes the plug-in's allocator holds, block by block, while one of
// these lives on the thread that made it: now, and at most since the last
// ResetPeak(). Exact in every build.
class HeldBytes : public AllocationObserver {
public:
    HeldBytes();
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    ~HeldBytes();

    size_t now() const { return now_; }
    size_t peak() const { return peak_; }
    void ResetPeak() { peak_ = now_; }

    void Allocated(const void* block, size_t size) override;
    void Released(const void* block) override;

private:
    std::unordered_map<const void*, size_t> blocks_;
    size_t now_ = 0;
    size_t peak_ = 0;
};

// The largest single heap allocation made while one of these lives. Only
// builds with AddressSanitizer can see sizes; elsewhere Available() is false.
class LargestAllocation {
public:
    LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;
    ~LargestAllocation();

    static bool Available();
    size_t bytes() const;
};

}  // namespace yafa::test

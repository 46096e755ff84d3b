/*
 * Counts, fails and measures allocations through the plug-in allocator's gate and observer and, in
 * AddressSanitizer builds, through the sanitizer's malloc hooks. Gate and observer are set by a
 * constructor and set back to null by its destructor, not to what was there before, so two
 * counters or two HeldBytes should not overlap in lifetime. The sanitizer hooks instead stay
 * installed, and a flag decides whether they record.
 */
#include "support/heap_watch.h"

#include <atomic>

#include "plugin/allocator.h"

#if defined(__SANITIZE_ADDRESS__)
#define YAFA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YAFA_TEST_ASAN 1
#endif
#endif

#ifdef YAFA_TEST_ASAN
// The sanitizer runtime's own interface; not every compiler ships its header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace yafa::test {

size_t HeapBytesInUse() {
#ifdef YAFA_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

AllocationCounter::AllocationCounter(int64_t failAt) : failAt_(failAt) { SetAllocationGate(&Gate, this); }

AllocationCounter::~AllocationCounter() { SetAllocationGate(nullptr, nullptr); }

bool AllocationCounter::Gate(void* self) {
    auto* counter = static_cast<AllocationCounter*>(self);
    // The count rises before the comparison, so with failAt 3 the calls give true, true, false and
    // then true again; with 0 nothing matches, as the first count is 1.
    return ++counter->calls_ != counter->failAt_;
}

HeldBytes::HeldBytes() { SetAllocationObserver(this); }

HeldBytes::~HeldBytes() { SetAllocationObserver(nullptr); }

void HeldBytes::Allocated(const void* block, size_t size) {
    blocks_[block] = size;
    now_ += size;
    if (now_ > peak_) peak_ = now_;
}

// Blocks handed out before the watch began are not counted.
void HeldBytes::Released(const void* block) {
    const auto it = blocks_.find(block);
    if (it == blocks_.end()) return;
    now_ -= it->second;
    blocks_.erase(it);
}

namespace {

std::atomic<bool> gWatching{false};
std::atomic<size_t> gLargest{0};

#ifdef YAFA_TEST_ASAN
// Runs inside the allocation it reports, so it touches only atomics and allocates nothing.
void OnMalloc(const volatile void*, size_t size) {
    if (!gWatching.load(std::memory_order_relaxed)) return;
    size_t seen = gLargest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
    // has stored one at least as large.
    while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
    }
}
void OnFree(const volatile void*) {}

bool InstallHooks() { return __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0; }
#endif

}  // namespace

bool LargestAllocation::Available() {
#ifdef YAFA_TEST_ASAN
    // The static installs the hooks once per process, however many watchers are made.
    static const bool installed = InstallHooks();
    return installed;
#else
    return false;
#endif
}

LargestAllocation::LargestAllocation() {
    Available();
    // Cleared before watching starts, so a size recorded by another thread cannot be wiped.
    gLargest = 0;
    gWatching = true;
}

LargestAllocation::~LargestAllocation() { gWatching = false; }

size_t LargestAllocation::bytes() const { return gLargest.load(); }

}  // namespace yafa::test

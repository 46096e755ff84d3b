#include "plugin/allocator.h"

#include <cstdlib>
#include <cstring>

namespace yafa {
namespace {

// Per thread, so that handles on other threads are never gated or watched.
// Static TLS: a few bytes that every thread has from its start, so reading
// them costs no call into the dynamic loader, in the allocator's hot path,
// and leaves no per-thread block behind when a host unloads the plug-in.
// A build without threads (the browser's) defines YAFA_THREAD_LOCAL empty.
#ifndef YAFA_THREAD_LOCAL
#define YAFA_THREAD_LOCAL thread_local __attribute__((tls_model("initial-exec")))
#endif
YAFA_THREAD_LOCAL AllocationGate tGate = nullptr;
YAFA_THREAD_LOCAL void* tGateContext = nullptr;
YAFA_THREAD_LOCAL AllocationObserver* tObserver = nullptr;

bool Allowed() { return tGate == nullptr || tGate(tGateContext); }

void* Handed(void* block, size_t size) {
    if (block != nullptr && tObserver != nullptr) tObserver->Allocated(block, size);
    return block;
}

}  // namespace

void SetAllocationGate(AllocationGate gate, void* context) {
    tGate = gate;
    tGateContext = context;
}

void SetAllocationObserver(AllocationObserver* observer) { tObserver = observer; }

void* Allocate(size_t size) {
    if (!Allowed()) return nullptr;
    return Handed(std::malloc(size == 0 ? 1 : size), size);
}

void* AllocateZeroed(size_t size) {
    if (!Allowed()) return nullptr;
    return Handed(std::calloc(size == 0 ? 1 : size, 1), size);
}

// After a move the old address is only a key for what the observer counted;
// it is never read through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
void* Resize(void* block, size_t size) {
    if (!Allowed()) return nullptr;
    void* moved = std::realloc(block, size == 0 ? 1 : size);
    if (moved != nullptr && block != nullptr && tObserver != nullptr) tObserver->Released(block);
    return Handed(moved, size);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void Release(void* block) {
    if (block != nullptr && tObserver != nullptr) tObserver->Released(block);
    std::free(block);
}

bool Block::AllocateZeroed(size_t size) {
    reset();
    return Resize(size);
}

bool Block::Reserve(size_t size) {
    if (size <= capacity_) return true;
    const size_t more = size - capacity_;
    if (budget_ != nullptr && more > budget_->left) return false;
    auto* grown = static_cast<uint8_t*>(yafa::Resize(data_, size));
    if (grown == nullptr) return false;
    if (budget_ != nullptr) budget_->left -= more;
    data_ = grown;
    capacity_ = size;
    return true;
}

bool Block::ResizeForOverwrite(size_t size) {
    if (!Reserve(size)) return false;
    size_ = size;
    return true;
}

bool Block::Resize(size_t size) {
    const size_t old = size_;
    if (!ResizeForOverwrite(size)) return false;
    if (size > old) std::memset(data_ + old, 0, size - old);
    return true;
}

void Block::reset() {
    if (data_ == nullptr) return;
    Release(data_);
    if (budget_ != nullptr) budget_->left += capacity_;
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

}  // namespace yafa

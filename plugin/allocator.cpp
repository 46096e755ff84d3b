#include "plugin/allocator.h"

#include <cstdlib>
#include <cstring>

namespace yafa {
namespace {

AllocationGate gGate = nullptr;
void* gGateContext = nullptr;

bool Allowed() { return gGate == nullptr || gGate(gGateContext); }

}  // namespace

void SetAllocationGate(AllocationGate gate, void* context) {
    gGate = gate;
    gGateContext = context;
}

void* Allocate(size_t size) {
    if (!Allowed()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateZeroed(size_t size) {
    if (!Allowed()) return nullptr;
    return std::calloc(size == 0 ? 1 : size, 1);
}

void* Resize(void* block, size_t size) {
    if (!Allowed()) return nullptr;
    return std::realloc(block, size == 0 ? 1 : size);
}

void Release(void* block) { std::free(block); }

bool Block::AllocateZeroed(size_t size) {
    reset();
    data_ = static_cast<uint8_t*>(yafa::AllocateZeroed(size));
    if (data_ == nullptr) return false;
    size_ = size;
    return true;
}

bool Block::Resize(size_t size) {
    auto* grown = static_cast<uint8_t*>(yafa::Resize(data_, size));
    if (grown == nullptr) return false;
    if (size > size_) std::memset(grown + size_, 0, size - size_);
    data_ = grown;
    size_ = size;
    return true;
}

}  // namespace yafa

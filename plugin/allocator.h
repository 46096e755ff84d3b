// The plug-in's general allocator. Every block the plug-in owns comes from
// here, so tests can count allocations and make any one of them fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace yafa {

void* Allocate(size_t size);
void* AllocateZeroed(size_t size);
void* Resize(void* block, size_t size);
void Release(void* block);

// Test hook: called before every allocation; returning false makes it fail.
using AllocationGate = bool (*)(void* context);
void SetAllocationGate(AllocationGate gate, void* context);

// A byte block from the general allocator, released when it goes out of scope.
class Block {
public:
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    Block& operator=(Block&& other) noexcept {
        if (this != &other) {
            Release(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~Block() { Release(data_); }

    // Both leave the block empty on failure.
    bool AllocateZeroed(size_t size);
    // Grows or shrinks the block; new bytes are zero. On failure the block is unchanged.
    bool Resize(size_t size);

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    std::span<uint8_t> span() const { return {data_, size_}; }
    explicit operator bool() const { return data_ != nullptr; }
    void reset() { *this = Block(); }
    // Hands the block over to a caller that releases it with Release().
    uint8_t* release() {
        size_ = 0;
        return std::exchange(data_, nullptr);
    }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace yafa

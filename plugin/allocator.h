// The plug-in's general allocator. Every block the plug-in owns comes from
// here, so tests can count allocations, watch what is held and make any one
// allocation fail.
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

// Test hooks, each for the thread that sets it, so that handles played on
// other threads neither see nor disturb it. The gate is asked before every
// allocation; returning false makes it fail.
using AllocationGate = bool (*)(void* context);
void SetAllocationGate(AllocationGate gate, void* context);
// Told of every block handed out, with its size, and of every block taken back.
class AllocationObserver {
public:
    virtual void Allocated(const void* block, size_t size) = 0;
    virtual void Released(const void* block) = 0;

protected:
    ~AllocationObserver() = default;
};
void SetAllocationObserver(AllocationObserver* observer);

// What a handle may still reserve for the blocks it grows frame by frame.
struct MemoryBudget {
    size_t left = 0;
};

// A byte block from the general allocator, released when it goes out of
// scope. Its size may shrink and grow again without new memory: the memory
// grows only when a size passes what the block already holds, and then to
// exactly that size. A block made with a budget takes its memory from it and
// gives it back when released; growth past the budget fails.
class Block {
public:
    Block() = default;
    explicit Block(MemoryBudget* budget) : budget_(budget) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          budget_(other.budget_) {}
    Block& operator=(Block&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            budget_ = other.budget_;
        }
        return *this;
    }
    ~Block() { reset(); }

    // A zero-filled block of size bytes in fresh memory; empty on failure.
    bool AllocateZeroed(size_t size);
    // Sets the size; bytes past the old size are zero. On failure the block is unchanged.
    bool Resize(size_t size);
    // The same for callers that write every byte: bytes past the old size
    // hold whatever the memory held.
    bool ResizeForOverwrite(size_t size);

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    std::span<uint8_t> span() const { return {data_, size_}; }
    explicit operator bool() const { return data_ != nullptr; }
    // Releases the memory.
    void reset();

private:
    bool Reserve(size_t size);
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    MemoryBudget* budget_ = nullptr;
};

}  // namespace yafa

// Bounds-checked access to the blocks that every decoder reads and writes.
// Checked calls return false instead of touching memory outside the block;
// the unchecked *At calls are for hot loops that have already asked Has()
// for the whole step (one check per token or control word, never none).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace yafa {

// Read-only block with checked big-endian loads at absolute positions.
class Reader {
public:
    Reader() = default;
    explicit Reader(std::span<const uint8_t> block) : p_(block.data()), size_(block.size()) {}

    size_t size() const { return size_; }
    const uint8_t* data() const { return p_; }
    // True when the n bytes starting at pos lie inside the block.
    bool Has(size_t pos, size_t n) const { return pos <= size_ && n <= size_ - pos; }

    uint8_t U8At(size_t pos) const {
        assert(Has(pos, 1));
        return p_[pos];
    }
    uint16_t BE16At(size_t pos) const {
        assert(Has(pos, 2));
        return static_cast<uint16_t>(p_[pos] << 8 | p_[pos + 1]);
    }
    uint32_t BE32At(size_t pos) const {
        assert(Has(pos, 4));
        return uint32_t{p_[pos]} << 24 | uint32_t{p_[pos + 1]} << 16 | uint32_t{p_[pos + 2]} << 8 | p_[pos + 3];
    }

    bool U8(size_t pos, uint8_t& v) const { return Has(pos, 1) ? (v = U8At(pos), true) : false; }
    bool BE16(size_t pos, uint16_t& v) const { return Has(pos, 2) ? (v = BE16At(pos), true) : false; }
    bool BE32(size_t pos, uint32_t& v) const { return Has(pos, 4) ? (v = BE32At(pos), true) : false; }

private:
    const uint8_t* p_ = nullptr;
    size_t size_ = 0;
};

// A reading position inside a block, moving forwards (Take*) or backwards
// (TakeBack*: move down first, then read at the new position).
class Cursor : public Reader {
public:
    Cursor() = default;
    explicit Cursor(std::span<const uint8_t> block, size_t pos = 0) : Reader(block), pos_(pos) {}

    size_t pos() const { return pos_; }
    // Bytes left ahead of the position, and before it.
    size_t ahead() const { return pos_ <= size() ? size() - pos_ : 0; }
    size_t behind() const { return pos_ <= size() ? pos_ : 0; }

    bool Seek(size_t pos) {
        if (pos > size()) return false;
        pos_ = pos;
        return true;
    }
    bool Skip(size_t n) { return Has(pos_, n) ? (pos_ += n, true) : false; }

    bool Take8(uint8_t& v) { return U8(pos_, v) ? (pos_ += 1, true) : false; }
    bool TakeBE16(uint16_t& v) { return BE16(pos_, v) ? (pos_ += 2, true) : false; }
    bool TakeBE32(uint32_t& v) { return BE32(pos_, v) ? (pos_ += 4, true) : false; }

    bool TakeBack8(uint8_t& v) { return Back(1) && U8(pos_, v); }
    bool TakeBackBE16(uint16_t& v) { return Back(2) && BE16(pos_, v); }
    bool TakeBackBE32(uint32_t& v) { return Back(4) && BE32(pos_, v); }

    // Unchecked forms, after Has(pos(), n) or behind() >= n for the whole step.
    uint8_t Take8Unchecked() { return U8At(pos_++); }
    uint16_t TakeBE16Unchecked() {
        pos_ += 2;
        return BE16At(pos_ - 2);
    }
    uint32_t TakeBE32Unchecked() {
        pos_ += 4;
        return BE32At(pos_ - 4);
    }
    uint8_t TakeBack8Unchecked() { return U8At(--pos_); }
    uint16_t TakeBackBE16Unchecked() {
        pos_ -= 2;
        return BE16At(pos_);
    }

private:
    bool Back(size_t n) {
        if (pos_ > size() || pos_ < n) return false;
        pos_ -= n;
        return true;
    }
    size_t pos_ = 0;
};

// Writable block. LZ copies take bytes one at a time in writing order, so a
// copy longer than its distance repeats what it has just written.
class Writer {
public:
    Writer() = default;
    explicit Writer(std::span<uint8_t> block) : p_(block.data()), size_(block.size()) {}

    size_t size() const { return size_; }
    uint8_t* data() const { return p_; }
    bool Has(size_t pos, size_t n) const { return pos <= size_ && n <= size_ - pos; }

    void PutAt(size_t pos, uint8_t v) {
        assert(Has(pos, 1));
        p_[pos] = v;
    }
    bool Put(size_t pos, uint8_t v) { return Has(pos, 1) ? (p_[pos] = v, true) : false; }

    // Writes len bytes upwards from pos, each from distance bytes below it.
    bool CopyUp(size_t pos, size_t distance, size_t len) {
        if (distance > pos || !Has(pos, len)) return false;
        uint8_t* d = p_ + pos;
        const uint8_t* s = d - distance;
        for (size_t i = 0; i < len; ++i) d[i] = s[i];
        return true;
    }
    // Writes len bytes downwards, ending just below end, each from distance bytes above it.
    bool CopyDown(size_t end, size_t distance, size_t len) {
        if (end > size_ || len > end || distance > size_ - end) return false;
        uint8_t* d = p_ + end - len;
        const uint8_t* s = d + distance;
        for (size_t i = len; i-- > 0;) d[i] = s[i];
        return true;
    }

private:
    uint8_t* p_ = nullptr;
    size_t size_ = 0;
};

}  // namespace yafa

// Splits a fuzz input into parameters and a payload. Parameters come first so
// that the payload of a seed keeps its shape when the fuzzer grows or cuts it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace yafa::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : bytes_(data, size) {}

    // Missing bytes read as zero.
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    // The bytes not taken yet, copied into a block of exactly their size so
    // that a read past them is caught.
    std::vector<uint8_t> Rest();
    size_t left() const { return bytes_.size() - pos_; }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Stops the run with a message: a fuzz finding that no sanitizer reports.
[[noreturn]] void Fail(const char* what);
inline void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

}  // namespace yafa::fuzz

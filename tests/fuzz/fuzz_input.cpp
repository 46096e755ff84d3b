/*
 * Reads fuzz bytes as big-endian numbers from one advancing position, and aborts the run when a
 * check fails.
 */
#include "fuzz_input.h"

#include <cstdio>

namespace yafa::fuzz {

uint8_t FuzzInput::U8() { return pos_ < bytes_.size() ? bytes_[pos_++] : 0; }

uint16_t FuzzInput::U16() {
    // Read in its own statement, since | does not fix which operand's U8 runs first.
    const unsigned high = U8();
    return static_cast<uint16_t>(high << 8 | U8());
}

uint32_t FuzzInput::U32() {
    const uint32_t high = U16();
    return high << 16 | U16();
}

std::vector<uint8_t> FuzzInput::Rest() {
    std::vector<uint8_t> rest(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), bytes_.end());
    pos_ = bytes_.size();
    rest.shrink_to_fit();
    return rest;
}

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace yafa::fuzz

// The exact HAM row search: the least error any sequence of values can give
// a row, found by dynamic programming over every held colour a row can reach.
//
// Each component of the held colour is either a modify level or the
// component of the palette entry loaded last, so a state is three sources
// (a level each, or "from entry k"). HAM6 has 17,168 such states and HAM8
// 1,060,928; a plain search over the 4,096 or 262,144 level colours is not
// exact, as palette components fall between the levels. The error of a
// state is a sum over its components and a pixel changes one component, so
// the minimum over any one source separates: each pixel costs work in the
// order of the levels squared, not of the states.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "encode/ham_encoder.h"

namespace yafa::encode {

// The instructions the search runs on: the widest this processor has, or
// one named (for tests, which check that each gives the same).
enum class HamExactPath { Best, Avx512, Avx2, Plain };

class HamExactCoder {
public:
    // Entries missing from palette count as black. A path this processor
    // lacks falls back to the best it has.
    HamExactCoder(std::span<const uint32_t> palette, HamKind kind, HamExactPath path = HamExactPath::Best);
    ~HamExactCoder();
    HamExactCoder(const HamExactCoder&) = delete;
    HamExactCoder& operator=(const HamExactCoder&) = delete;

    // Chooses the values of one row of width pixels (3 bytes each) with the
    // least error (the sum of HamError over the row) and returns it. values
    // may be null when only the error counts, which needs no path memory.
    uint64_t Encode(const uint8_t* rgb, int width, uint8_t* values);

    class Search;

private:
    std::unique_ptr<Search> search_;
};

}  // namespace yafa::encode

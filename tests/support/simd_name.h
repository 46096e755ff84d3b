// The decoders' processor paths by name, for the names of the tests that run
// every path and for how their parameter prints.
#pragma once

#include <ostream>

#include "decode/simd.h"

namespace yafa {

inline const char* SimdName(Simd simd) {
    switch (simd) {
        case Simd::None: return "Portable";
        case Simd::Sse2: return "Sse2";
        case Simd::Avx2: return "Avx2";
    }
    return "?";
}

// GoogleTest finds it beside Simd.
inline void PrintTo(Simd simd, std::ostream* os) { *os << SimdName(simd); }

}  // namespace yafa

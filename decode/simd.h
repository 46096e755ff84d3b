// The vector instructions a fast path may use, chosen once at run time: SSE2
// is part of every x86-64 processor, AVX2 only of newer ones.
#pragma once

namespace yafa {

enum class Simd { None, Sse2, Avx2 };

// The widest kind this build and this processor both support.
inline Simd BestSimd() {
#if defined(__x86_64__) && defined(__SSE2__)
    static const Simd best = __builtin_cpu_supports("avx2") ? Simd::Avx2 : Simd::Sse2;
    return best;
#elif defined(__SSE2__)
    return Simd::Sse2;
#else
    return Simd::None;
#endif
}

}  // namespace yafa

#include "decode/planes_to_chunky.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace yafa {
namespace {

// Byte k of entry v is bit 7 - k of v: one plane byte's eight pixels at once.
constexpr std::array<uint64_t, 256> MakeSpreadTable() {
    std::array<uint64_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        uint64_t spread = 0;
        for (unsigned k = 0; k < 8; ++k) spread |= uint64_t((v >> (7 - k)) & 1) << (8 * k);
        table[v] = spread;
    }
    return table;
}
constexpr auto kSpread = MakeSpreadTable();

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// ORs plane bit p of n plane bytes into their 8 x n pixels, one byte at a time.
void SpreadBytes(const uint8_t* s, size_t n, unsigned p, uint8_t* d) {
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    for (size_t i = 0; i < n; ++i) {
        uint64_t bits = kSpread[s[i]] << p;
        if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
        Store64(d + 8 * i, Load64(d + 8 * i) | bits);
    }
}

// The wide steps below take 16 plane bytes (128 pixels) at a time. A run of
// bytes that is not a multiple of 16 ends with a step that overlaps the one
// before it: ORing the same bits twice changes nothing.
constexpr size_t kStep = 16;

#if defined(__SSE2__)
// Each byte of a plane row stands for 8 pixels; lane k of the mask picks the
// bit of pixel k (bit 7 first).
inline __m128i PixelMask128() { return _mm_set1_epi64x(0x0102040810204080LL); }

// Pixels 16j to 16j + 15 from a vector whose lanes 0-7 and 8-15 repeat two plane bytes.
inline void Or16(__m128i repeated, __m128i mask, __m128i bit, uint8_t* d) {
    const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(repeated, mask), mask);
    __m128i* at = reinterpret_cast<__m128i*>(d);
    _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), _mm_and_si128(set, bit)));
}

// 16 plane bytes at s: repeating each byte eight times takes three rounds of unpacking.
inline void StepSse2(const uint8_t* s, unsigned p, uint8_t* d) {
    const __m128i mask = PixelMask128();
    const __m128i bit = _mm_set1_epi8(static_cast<char>(1u << p));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i lo = _mm_unpacklo_epi8(v, v);
    const __m128i hi = _mm_unpackhi_epi8(v, v);
    const __m128i quads[4] = {_mm_unpacklo_epi16(lo, lo), _mm_unpackhi_epi16(lo, lo), _mm_unpacklo_epi16(hi, hi),
                              _mm_unpackhi_epi16(hi, hi)};
    for (int q = 0; q < 4; ++q) {
        Or16(_mm_unpacklo_epi32(quads[q], quads[q]), mask, bit, d + 32 * q);
        Or16(_mm_unpackhi_epi32(quads[q], quads[q]), mask, bit, d + 32 * q + 16);
    }
}

void SpreadRunSse2(const uint8_t* s, size_t n, unsigned p, uint8_t* d) {
    size_t i = 0;
    for (; i + kStep <= n; i += kStep) StepSse2(s + i, p, d + 8 * i);
    if (i < n) StepSse2(s + n - kStep, p, d + 8 * (n - kStep));
}

#if defined(__x86_64__)
// 16 plane bytes at s: shuffle j spreads bytes 4j and 4j + 1 over the low half
// and 4j + 2 and 4j + 3 over the high half, 32 pixels.
__attribute__((target("avx2"))) inline void StepAvx2(const uint8_t* s, unsigned p, uint8_t* d) {
    const __m256i mask = _mm256_set1_epi64x(0x0102040810204080LL);
    const __m256i bit = _mm256_set1_epi8(static_cast<char>(1u << p));
    const __m256i v = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    const __m256i first = _mm256_setr_epi64x(0, 0x0101010101010101LL, 0x0202020202020202LL, 0x0303030303030303LL);
    const __m256i next = _mm256_set1_epi8(4);
    __m256i spread = first;
    __m256i* out = reinterpret_cast<__m256i*>(d);
    for (int j = 0; j < 4; ++j, spread = _mm256_add_epi8(spread, next)) {
        const __m256i r = _mm256_shuffle_epi8(v, spread);
        const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(r, mask), mask);
        _mm256_storeu_si256(out + j, _mm256_or_si256(_mm256_loadu_si256(out + j), _mm256_and_si256(set, bit)));
    }
}

__attribute__((target("avx2"))) void SpreadRunAvx2(const uint8_t* s, size_t n, unsigned p, uint8_t* d) {
    size_t i = 0;
    for (; i + kStep <= n; i += kStep) StepAvx2(s + i, p, d + 8 * i);
    if (i < n) StepAvx2(s + n - kStep, p, d + 8 * (n - kStep));
}

// 16 bytes of every plane at s (plane p planeBytes after plane p - 1) into
// their 128 pixels at once: the pixels are written once, whole, and never
// read, so they need no clearing first.
__attribute__((target("avx2"))) inline void StepAllAvx2(const uint8_t* s, size_t planeBytes, int planes, uint8_t* d) {
    const __m256i mask = _mm256_set1_epi64x(0x0102040810204080LL);
    const __m256i first = _mm256_setr_epi64x(0, 0x0101010101010101LL, 0x0202020202020202LL, 0x0303030303030303LL);
    const __m256i next = _mm256_set1_epi8(4);
    __m256i* out = reinterpret_cast<__m256i*>(d);
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int p = 0; p < planes; ++p) {
        const __m256i bit = _mm256_set1_epi8(static_cast<char>(1u << p));
        const __m256i v =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + size_t(p) * planeBytes)));
        __m256i spread = first;
        for (int j = 0; j < 4; ++j, spread = _mm256_add_epi8(spread, next)) {
            const __m256i r = _mm256_shuffle_epi8(v, spread);
            acc[j] = _mm256_or_si256(acc[j], _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_and_si256(r, mask), mask), bit));
        }
    }
    for (int j = 0; j < 4; ++j) _mm256_storeu_si256(out + j, acc[j]);
}

// n (at least 16) bytes of each plane; the last step may overlap the one
// before, and writes those pixels again with the same values.
__attribute__((target("avx2"))) void SpreadAllAvx2(const uint8_t* s, size_t planeBytes, int planes, size_t n,
                                                   uint8_t* d) {
    size_t i = 0;
    for (; i + kStep <= n; i += kStep) StepAllAvx2(s + i, planeBytes, planes, d + 8 * i);
    if (i < n) StepAllAvx2(s + n - kStep, planeBytes, planes, d + 8 * (n - kStep));
}
#endif
#endif

using SpreadRun = void (*)(const uint8_t*, size_t, unsigned, uint8_t*);

SpreadRun SpreadRunFor(Simd simd) {
#if defined(__SSE2__)
#if defined(__x86_64__)
    if (simd == Simd::Avx2) return &SpreadRunAvx2;
#endif
    if (simd != Simd::None) return &SpreadRunSse2;
#endif
    return &SpreadBytes;
}

// n whole plane bytes: wide steps where there are at least 16 of them.
inline void Spread(SpreadRun run, const uint8_t* s, size_t n, unsigned p, uint8_t* d) {
    if (n >= kStep) {
        run(s, n, p, d);
    } else {
        SpreadBytes(s, n, p, d);
    }
}

}  // namespace

void PlanesToChunky(std::span<const uint8_t> source, int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                    std::span<uint8_t> out) {
    PlanesToChunky(source, width, height, depth, rowBytes, out, BestSimd());
}

void PlanesToChunky(std::span<const uint8_t> source, int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                    std::span<uint8_t> out, Simd simd) {
    if (width <= 0 || height <= 0) return;
    const int32_t planes = depth < 8 ? depth : 8;
    const size_t w = size_t(width);
    const size_t stride = size_t(rowBytes);
    const size_t planeBytes = size_t(height) * stride;
    if (out.size() < w * size_t(height)) return;
    if (depth <= 0 || stride * 8 < w || source.size() < size_t(planes) * planeBytes) {
        std::memset(out.data(), 0, w * size_t(height));
        return;
    }

    const SpreadRun run = SpreadRunFor(simd);
    const size_t whole = w / 8;
    const size_t rest = w % 8;
#if defined(__SSE2__) && defined(__x86_64__)
    // All planes in one pass where a row has 16 whole plane bytes; bits past
    // them one plane at a time.
    if (simd == Simd::Avx2 && whole >= kStep) {
        if (stride * 8 == w) return SpreadAllAvx2(source.data(), planeBytes, planes, planeBytes, out.data());
        // The bits past the whole bytes are ORed in.
        std::memset(out.data(), 0, w * size_t(height));
        for (size_t y = 0; y < size_t(height); ++y) {
            const uint8_t* s = source.data() + y * stride;
            uint8_t* d = out.data() + y * w;
            SpreadAllAvx2(s, planeBytes, planes, whole, d);
            for (int32_t p = 0; p < planes; ++p) {
                const uint8_t last = s[size_t(p) * planeBytes + whole];
                for (size_t k = 0; k < rest; ++k)
                    d[8 * whole + k] = static_cast<uint8_t>(d[8 * whole + k] | (((last >> (7 - k)) & 1) << p));
            }
        }
        return;
    }
#endif
    // Every plane is ORed in.
    std::memset(out.data(), 0, w * size_t(height));
    for (int32_t p = planes - 1; p >= 0; --p) {
        const uint8_t* plane = source.data() + size_t(p) * planeBytes;
        const unsigned bit = unsigned(p);
        // Rows without padding bits follow one another in both layouts: the
        // whole plane is one run.
        if (stride * 8 == w) {
            Spread(run, plane, planeBytes, bit, out.data());
            continue;
        }
        for (size_t y = 0; y < size_t(height); ++y) {
            const uint8_t* s = plane + y * stride;
            uint8_t* d = out.data() + y * w;
            Spread(run, s, whole, bit, d);
            for (size_t k = 0; k < rest; ++k) {
                d[8 * whole + k] = static_cast<uint8_t>(d[8 * whole + k] | (((s[whole] >> (7 - k)) & 1) << p));
            }
        }
    }
}

}  // namespace yafa

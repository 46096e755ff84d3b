#include "decode/write_pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#elif defined(__SSE2__)
#include <immintrin.h>
#endif

#include "container/yafa_anim.h"

namespace yafa {
namespace {

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// HAM: the top bits of each value choose between a palette colour and
// modifying one component of the colour held from the pixel to the left.
// Every value becomes one step on the held colour, held = (held & keep) | set,
// from a table built per frame (the palette may change from frame to frame),
// so the loop has no branch that depends on the pixels.
struct HamStep {
    uint32_t keep;
    uint32_t set;
};

template <unsigned kControlShift>
void BuildHamSteps(const uint32_t* palette, HamStep (&steps)[256]) {
    constexpr unsigned kValueMask = (1u << kControlShift) - 1;
    constexpr unsigned kWiden = 8 - kControlShift;
    for (unsigned v = 0; v < 256; ++v) {
        const uint32_t value = (v & kValueMask) << kWiden;
        switch (v >> kControlShift) {
            case 0: steps[v] = {0, palette[v] & 0xFFFFFFu}; break;
            case 1: steps[v] = {0xFFFF00u, value}; break;
            case 2: steps[v] = {0x00FFFFu, value << 16}; break;
            case 3: steps[v] = {0xFF00FFu, value << 8}; break;
            default: steps[v] = {0xFFFFFFu, 0}; break;  // HAM6 values of 64 and more hold the colour
        }
    }
}

// Rows are independent, so four of them go side by side: the held colours
// form four dependency chains instead of one.
void HamRows(const HamStep (&steps)[256], const uint8_t* in, uint32_t* out, size_t width, size_t height) {
    size_t y = 0;
    for (; y + 4 <= height; y += 4) {
        const uint8_t* r = in + y * width;
        uint32_t* o = out + y * width;
        uint32_t h0 = 0, h1 = 0, h2 = 0, h3 = 0;
        for (size_t x = 0; x < width; ++x) {
            const HamStep s0 = steps[r[x]], s1 = steps[r[x + width]], s2 = steps[r[x + 2 * width]],
                          s3 = steps[r[x + 3 * width]];
            h0 = (h0 & s0.keep) | s0.set;
            h1 = (h1 & s1.keep) | s1.set;
            h2 = (h2 & s2.keep) | s2.set;
            h3 = (h3 & s3.keep) | s3.set;
            o[x] = h0;
            o[x + width] = h1;
            o[x + 2 * width] = h2;
            o[x + 3 * width] = h3;
        }
    }
    for (; y < height; ++y) {
        uint32_t held = 0;
        for (size_t x = 0; x < width; ++x) {
            const HamStep s = steps[in[y * width + x]];
            held = (held & s.keep) | s.set;
            out[y * width + x] = held;
        }
    }
}

#if defined(__wasm_simd128__) || (defined(__x86_64__) && defined(__SSE2__))
// The columns from x0 on of the rows of a vector band, one row at a time,
// each from the colour its row holds at x0.
void HamBandEnds(const HamStep (&steps)[256], const uint8_t* in, uint32_t* out, size_t width, size_t x0,
                 size_t rows, const uint8_t* heldR, const uint8_t* heldG, const uint8_t* heldB) {
    for (size_t k = 0; k < rows; ++k) {
        uint32_t held = Rgb(heldR[k], heldG[k], heldB[k]);
        for (size_t x = x0; x < width; ++x) {
            const HamStep s = steps[in[k * width + x]];
            held = (held & s.keep) | s.set;
            out[k * width + x] = held;
        }
    }
}
#endif

void Rgb15(const uint8_t* in, uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i, in += 2) {
        const unsigned v = unsigned(in[0]) << 8 | in[1];
        out[i] = Rgb((v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3);
    }
}

void Rgb24(const uint8_t* in, uint32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i, in += 3) out[i] = Rgb(in[0], in[1], in[2]);
}

#if defined(__x86_64__) && defined(__SSE2__)
// Eight pixels from 24 bytes: each half of the register takes 12 bytes and
// places red, green and blue of four pixels. The loads reach 4 bytes past the
// eighth pixel, so the last pixels are left to the plain loop.
__attribute__((target("avx2"))) size_t Rgb24Avx2(const uint8_t* in, uint32_t* out, size_t count) {
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                                           2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    size_t i = 0;
    for (; i + 8 <= count && 3 * i + 28 <= 3 * count; i += 8) {
        const uint8_t* p = in + 3 * i;
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(v, order));
    }
    return i;
}

// Sixteen pixels from 32 bytes: each big-endian 0RRRRRGGGGGBBBBB word spreads
// its fields to the top five bits of their bytes.
__attribute__((target("avx2"))) size_t Rgb15Avx2(const uint8_t* in, uint32_t* out, size_t count) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i five = _mm256_set1_epi32(0xF8);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i words =
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i)), swap);
        // Pixels 0-3 and 8-11 in the low words of each half, 4-7 and 12-15 in the high ones.
        const __m256i halves[2] = {_mm256_unpacklo_epi16(words, _mm256_setzero_si256()),
                                   _mm256_unpackhi_epi16(words, _mm256_setzero_si256())};
        __m256i px[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i v = halves[h];
            const __m256i b = _mm256_and_si256(_mm256_slli_epi32(v, 3), five);
            const __m256i g = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 2), five), 8);
            const __m256i r = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 7), five), 16);
            px[h] = _mm256_or_si256(_mm256_or_si256(r, g), b);
        }
        // Back into pixel order: low halves of both, then high halves of both.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(px[0], px[1], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), _mm256_permute2x128_si256(px[0], px[1], 0x31));
    }
    return i;
}
// HAM in bands of 32 rows, one row per byte lane of an AVX2 register: the
// held colours of 32 rows then move along together, 32 columns at a time.
// A 32 x 32 block of values is turned so that a register holds a column,
// the columns are decoded, and red, green and blue are turned back to rows.

// Transposes 16 x 16 bytes in each 128-bit half of x. Each round takes byte
// (row, column) with index bits r3 r2 r1 r0 c3 c2 c1 c0 to the rotation of
// those bits by one; four rounds exchange row and column.
__attribute__((target("avx2"))) inline void Transpose16(__m256i (&x)[16]) {
    for (int round = 0; round < 4; ++round) {
        __m256i y[16];
        for (int i = 0; i < 8; ++i) {
            y[2 * i] = _mm256_unpacklo_epi8(x[i], x[i + 8]);
            y[2 * i + 1] = _mm256_unpackhi_epi8(x[i], x[i + 8]);
        }
        for (int i = 0; i < 16; ++i) x[i] = y[i];
    }
}

// out[c] byte r = in[r] byte c, for 32 x 32 bytes.
__attribute__((target("avx2"))) inline void Transpose32(const __m256i (&in)[32], __m256i (&out)[32]) {
    __m256i left[16], right[16];
    for (int i = 0; i < 16; ++i) {
        left[i] = _mm256_permute2x128_si256(in[i], in[i + 16], 0x20);
        right[i] = _mm256_permute2x128_si256(in[i], in[i + 16], 0x31);
    }
    Transpose16(left);
    Transpose16(right);
    for (int i = 0; i < 16; ++i) {
        out[i] = left[i];
        out[i + 16] = right[i];
    }
}

// 32 pixels 0x00RRGGBB of one row from its red, green and blue bytes.
__attribute__((target("avx2"))) inline void StorePixels(__m256i r, __m256i g, __m256i b, uint32_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bgLow = _mm256_unpacklo_epi8(b, g), bgHigh = _mm256_unpackhi_epi8(b, g);
    const __m256i rLow = _mm256_unpacklo_epi8(r, zero), rHigh = _mm256_unpackhi_epi8(r, zero);
    const __m256i p0 = _mm256_unpacklo_epi16(bgLow, rLow), p1 = _mm256_unpackhi_epi16(bgLow, rLow);
    const __m256i p2 = _mm256_unpacklo_epi16(bgHigh, rHigh), p3 = _mm256_unpackhi_epi16(bgHigh, rHigh);
    __m256i* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

// One component (the byte at shift) of palette entries 16 q to 16 q + 15,
// in both halves of a register for the byte shuffle.
__attribute__((target("avx2"))) inline __m256i PaletteComponent(const uint32_t* palette, unsigned shift, int q) {
    alignas(16) uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(palette[16 * q + i] >> shift);
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// A component of the palette colours of values v (below 16 for HAM6, 64 for
// HAM8, lanes with other values are not used): HAM8 picks among four
// 16-entry tables by bits 4 and 5 of v, moved to the top of their bytes.
template <bool kHam8>
__attribute__((target("avx2"))) inline __m256i PaletteLookup(const __m256i (&table)[4], __m256i v) {
    const __m256i first = _mm256_shuffle_epi8(table[0], v);
    if constexpr (!kHam8) {
        return first;
    } else {
        const __m256i bit4 = _mm256_slli_epi16(v, 3), bit5 = _mm256_slli_epi16(v, 2);
        const __m256i low = _mm256_blendv_epi8(first, _mm256_shuffle_epi8(table[1], v), bit4);
        const __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(table[2], v), _mm256_shuffle_epi8(table[3], v), bit4);
        return _mm256_blendv_epi8(low, high, bit5);
    }
}

// Rows [y, y + 32): whole blocks of 32 columns, then the columns left one row at a time.
template <bool kHam8>
__attribute__((target("avx2"))) void HamBandAvx2(const HamStep (&steps)[256], const uint32_t* palette,
                                                 const uint8_t* in, uint32_t* out, size_t width) {
    constexpr int kShift = kHam8 ? 6 : 4;
    __m256i palR[4], palG[4], palB[4];
    for (int q = 0; q < (kHam8 ? 4 : 1); ++q) {
        palR[q] = PaletteComponent(palette, 16, q);
        palG[q] = PaletteComponent(palette, 8, q);
        palB[q] = PaletteComponent(palette, 0, q);
    }
    const __m256i valueMask = _mm256_set1_epi8(char((1 << kShift) - 1)), zero = _mm256_setzero_si256();
    const __m256i controlMask = _mm256_set1_epi8(char(0xFF >> kShift));
    const __m256i modifyBlue = _mm256_set1_epi8(1), modifyRed = _mm256_set1_epi8(2), modifyGreen = _mm256_set1_epi8(3);
    __m256i r = zero, g = zero, b = zero;
    size_t x0 = 0;
    for (; x0 + 32 <= width; x0 += 32) {
        __m256i rows[32], columns[32];
        for (size_t k = 0; k < 32; ++k)
            rows[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k * width + x0));
        Transpose32(rows, columns);
        __m256i reds[32], greens[32], blues[32];
        for (int x = 0; x < 32; ++x) {
            const __m256i v = columns[x];
            const __m256i control = _mm256_and_si256(_mm256_srli_epi16(v, kShift), controlMask);
            const __m256i modify = _mm256_slli_epi16(_mm256_and_si256(v, valueMask), 8 - kShift);
            const __m256i fromPalette = _mm256_cmpeq_epi8(control, zero);
            r = _mm256_blendv_epi8(r, modify, _mm256_cmpeq_epi8(control, modifyRed));
            g = _mm256_blendv_epi8(g, modify, _mm256_cmpeq_epi8(control, modifyGreen));
            b = _mm256_blendv_epi8(b, modify, _mm256_cmpeq_epi8(control, modifyBlue));
            r = _mm256_blendv_epi8(r, PaletteLookup<kHam8>(palR, v), fromPalette);
            g = _mm256_blendv_epi8(g, PaletteLookup<kHam8>(palG, v), fromPalette);
            b = _mm256_blendv_epi8(b, PaletteLookup<kHam8>(palB, v), fromPalette);
            reds[x] = r;
            greens[x] = g;
            blues[x] = b;
        }
        Transpose32(reds, rows);
        Transpose32(greens, columns);
        Transpose32(blues, reds);
        for (size_t k = 0; k < 32; ++k) StorePixels(rows[k], columns[k], reds[k], out + k * width + x0);
    }
    if (x0 == width) return;
    alignas(32) uint8_t heldR[32], heldG[32], heldB[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(heldR), r);
    _mm256_store_si256(reinterpret_cast<__m256i*>(heldG), g);
    _mm256_store_si256(reinterpret_cast<__m256i*>(heldB), b);
    HamBandEnds(steps, in, out, width, x0, 32, heldR, heldG, heldB);
}

// Bands of 32 rows; the rows left go the table way.
template <bool kHam8>
void HamRowsAvx2(const HamStep (&steps)[256], const uint32_t* palette, const uint8_t* in, uint32_t* out,
                 size_t width, size_t height) {
    size_t y = 0;
    for (; y + 32 <= height; y += 32) HamBandAvx2<kHam8>(steps, palette, in + y * width, out + y * width, width);
    HamRows(steps, in + y * width, out + y * width, width, height - y);
}
#endif

#if defined(__wasm_simd128__)
// The same bands in WebAssembly's 128-bit vectors: 16 rows, one per byte
// lane, 16 columns at a time.

inline v128_t InterleaveLow8(v128_t a, v128_t b) {
    return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline v128_t InterleaveHigh8(v128_t a, v128_t b) {
    return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

// out[c] byte r = in[r] byte c, for 16 x 16 bytes, in the four rounds of the AVX2 form.
inline void Transpose16(v128_t (&x)[16]) {
    for (int round = 0; round < 4; ++round) {
        v128_t y[16];
        for (int i = 0; i < 8; ++i) {
            y[2 * i] = InterleaveLow8(x[i], x[i + 8]);
            y[2 * i + 1] = InterleaveHigh8(x[i], x[i + 8]);
        }
        for (int i = 0; i < 16; ++i) x[i] = y[i];
    }
}

// 16 pixels 0x00RRGGBB of one row from its red, green and blue bytes.
inline void StorePixels(v128_t r, v128_t g, v128_t b, uint32_t* out) {
    const v128_t zero = wasm_i64x2_const(0, 0);
    const v128_t bgLow = InterleaveLow8(b, g), bgHigh = InterleaveHigh8(b, g);
    const v128_t rLow = InterleaveLow8(r, zero), rHigh = InterleaveHigh8(r, zero);
    wasm_v128_store(out, wasm_i16x8_shuffle(bgLow, rLow, 0, 8, 1, 9, 2, 10, 3, 11));
    wasm_v128_store(out + 4, wasm_i16x8_shuffle(bgLow, rLow, 4, 12, 5, 13, 6, 14, 7, 15));
    wasm_v128_store(out + 8, wasm_i16x8_shuffle(bgHigh, rHigh, 0, 8, 1, 9, 2, 10, 3, 11));
    wasm_v128_store(out + 12, wasm_i16x8_shuffle(bgHigh, rHigh, 4, 12, 5, 13, 6, 14, 7, 15));
}

// One component (the byte at shift) of palette entries 16 q to 16 q + 15.
inline v128_t PaletteComponent(const uint32_t* palette, unsigned shift, int q) {
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(palette[16 * q + i] >> shift);
    return wasm_v128_load(bytes);
}

// A component of the palette colours of values v below 16 (HAM6) or 64
// (HAM8): a swizzle gives 0 for an index of 16 or more, so the four 16-entry
// tables of HAM8 are simply ORed.
template <bool kHam8>
inline v128_t PaletteLookup(const v128_t (&table)[4], v128_t v) {
    v128_t c = wasm_i8x16_swizzle(table[0], v);
    if constexpr (kHam8) {
        for (int q = 1; q < 4; ++q)
            c = wasm_v128_or(c, wasm_i8x16_swizzle(table[q], wasm_i8x16_sub(v, wasm_i8x16_splat(int8_t(16 * q)))));
    }
    return c;
}

template <bool kHam8>
void HamBandWasm(const HamStep (&steps)[256], const uint32_t* palette, const uint8_t* in, uint32_t* out,
                 size_t width) {
    constexpr int kShift = kHam8 ? 6 : 4;
    v128_t palR[4], palG[4], palB[4];
    for (int q = 0; q < (kHam8 ? 4 : 1); ++q) {
        palR[q] = PaletteComponent(palette, 16, q);
        palG[q] = PaletteComponent(palette, 8, q);
        palB[q] = PaletteComponent(palette, 0, q);
    }
    const v128_t valueMask = wasm_i8x16_splat(int8_t((1 << kShift) - 1)), zero = wasm_i64x2_const(0, 0);
    const v128_t modifyBlue = wasm_i8x16_splat(1), modifyRed = wasm_i8x16_splat(2), modifyGreen = wasm_i8x16_splat(3);
    v128_t r = zero, g = zero, b = zero;
    size_t x0 = 0;
    for (; x0 + 16 <= width; x0 += 16) {
        v128_t columns[16], reds[16], greens[16], blues[16];
        for (size_t k = 0; k < 16; ++k) columns[k] = wasm_v128_load(in + k * width + x0);
        Transpose16(columns);
        for (int x = 0; x < 16; ++x) {
            const v128_t v = columns[x];
            const v128_t control = wasm_u8x16_shr(v, kShift);
            const v128_t modify = wasm_i8x16_shl(wasm_v128_and(v, valueMask), 8 - kShift);
            const v128_t fromPalette = wasm_i8x16_eq(control, zero);
            r = wasm_v128_bitselect(modify, r, wasm_i8x16_eq(control, modifyRed));
            g = wasm_v128_bitselect(modify, g, wasm_i8x16_eq(control, modifyGreen));
            b = wasm_v128_bitselect(modify, b, wasm_i8x16_eq(control, modifyBlue));
            r = wasm_v128_bitselect(PaletteLookup<kHam8>(palR, v), r, fromPalette);
            g = wasm_v128_bitselect(PaletteLookup<kHam8>(palG, v), g, fromPalette);
            b = wasm_v128_bitselect(PaletteLookup<kHam8>(palB, v), b, fromPalette);
            reds[x] = r;
            greens[x] = g;
            blues[x] = b;
        }
        Transpose16(reds);
        Transpose16(greens);
        Transpose16(blues);
        for (size_t k = 0; k < 16; ++k) StorePixels(reds[k], greens[k], blues[k], out + k * width + x0);
    }
    if (x0 == width) return;
    uint8_t heldR[16], heldG[16], heldB[16];
    wasm_v128_store(heldR, r);
    wasm_v128_store(heldG, g);
    wasm_v128_store(heldB, b);
    HamBandEnds(steps, in, out, width, x0, 16, heldR, heldG, heldB);
}

// Bands of 16 rows; the rows left go the table way.
template <bool kHam8>
void HamRowsWasm(const HamStep (&steps)[256], const uint32_t* palette, const uint8_t* in, uint32_t* out,
                 size_t width, size_t height) {
    size_t y = 0;
    for (; y + 16 <= height; y += 16) HamBandWasm<kHam8>(steps, palette, in + y * width, out + y * width, width);
    HamRows(steps, in + y * width, out + y * width, width, height - y);
}
#endif

void Rgb15Fast(const uint8_t* in, uint32_t* out, size_t count, Simd simd) {
    size_t done = 0;
#if defined(__x86_64__) && defined(__SSE2__)
    if (simd == Simd::Avx2) done = Rgb15Avx2(in, out, count);
#else
    (void)simd;
#endif
    Rgb15(in + 2 * done, out + done, count - done);
}

void Rgb24Fast(const uint8_t* in, uint32_t* out, size_t count, Simd simd) {
    size_t done = 0;
#if defined(__x86_64__) && defined(__SSE2__)
    if (simd == Simd::Avx2) done = Rgb24Avx2(in, out, count);
#else
    (void)simd;
#endif
    Rgb24(in + 3 * done, out + done, count - done);
}

// Four pixels a step: the loop's cost then hardly depends on where its code lies.
void ExpandPalette(const uint32_t* palette, const uint8_t* in, uint32_t* out, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint32_t a = palette[in[i]], b = palette[in[i + 1]], c = palette[in[i + 2]], d = palette[in[i + 3]];
        out[i] = a;
        out[i + 1] = b;
        out[i + 2] = c;
        out[i + 3] = d;
    }
    for (; i < count; ++i) out[i] = palette[in[i]];
}

enum class Rule { Clear, Ham6, Ham8, Rgb24, Rgb15, Palette, Indices, FirstColour };

// The rule for the animation's depth and flags and the bytes per pixel asked for.
Rule RuleFor(const YafaAnim& anim, int32_t bytesPerPixel) {
    const bool ham = (anim.flags & YAFA_FLAG_HAM) != 0;
    const bool colour = bytesPerPixel == 4;
    if (ham) {
        if (colour && anim.depth == 8) return Rule::Ham8;
        if (colour && anim.depth == 6) return Rule::Ham6;
        return Rule::Clear;
    }
    if (anim.depth == 24) return colour ? Rule::Rgb24 : Rule::Clear;
    if (anim.depth == 15) return colour ? Rule::Rgb15 : Rule::Clear;
    if (anim.depth > 8) return Rule::Clear;
    // Bitplanes of no planes give the value 0 everywhere.
    if (anim.depth == 0 && !IsChunkyMode(anim)) return colour ? Rule::FirstColour : Rule::Clear;
    return colour ? Rule::Palette : Rule::Indices;
}

size_t ValueBytes(Rule rule) {
    switch (rule) {
        case Rule::Rgb24: return 3;
        case Rule::Rgb15: return 2;
        case Rule::Ham6:
        case Rule::Ham8:
        case Rule::Palette:
        case Rule::Indices: return 1;
        case Rule::Clear:
        case Rule::FirstColour: return 0;
    }
    return 0;
}

}  // namespace

size_t ValueBytesRead(const YafaAnim& anim, int32_t bytesPerPixel) {
    return bytesPerPixel == 0 ? 0 : ValueBytes(RuleFor(anim, bytesPerPixel));
}

void WritePixels(const YafaAnim& anim, std::span<const uint8_t> chunky, std::span<uint8_t> out, int32_t bytesPerPixel) {
    WritePixels(anim, chunky, out, bytesPerPixel, BestSimd());
}

void WritePixels(const YafaAnim& anim, std::span<const uint8_t> chunky, std::span<uint8_t> out, int32_t bytesPerPixel,
                 Simd simd) {
    if (out.empty() || bytesPerPixel == 0) return;
    const size_t width = size_t(anim.width);
    const size_t height = size_t(anim.height);
    const size_t count = width * height;
    const Rule rule = RuleFor(anim, bytesPerPixel);
    // Every rule writes every pixel; it runs only when the buffer holds the
    // pixels and the ChunkyBuffer holds the values it reads.
    if (out.size() < count * size_t(bytesPerPixel) || chunky.size() < count * ValueBytes(rule)) {
        std::memset(out.data(), 0, out.size());
        return;
    }
    auto* pixels = reinterpret_cast<uint32_t*>(out.data());
    const uint8_t* in = chunky.data();
    HamStep steps[256];
    switch (rule) {
        case Rule::Ham8:
            BuildHamSteps<6>(anim.palette, steps);
#if defined(__wasm_simd128__)
            return HamRowsWasm<true>(steps, anim.palette, in, pixels, width, height);
#elif defined(__x86_64__) && defined(__SSE2__)
            if (simd == Simd::Avx2) return HamRowsAvx2<true>(steps, anim.palette, in, pixels, width, height);
#endif
            return HamRows(steps, in, pixels, width, height);
        case Rule::Ham6:
            BuildHamSteps<4>(anim.palette, steps);
#if defined(__wasm_simd128__)
            return HamRowsWasm<false>(steps, anim.palette, in, pixels, width, height);
#elif defined(__x86_64__) && defined(__SSE2__)
            if (simd == Simd::Avx2) return HamRowsAvx2<false>(steps, anim.palette, in, pixels, width, height);
#endif
            return HamRows(steps, in, pixels, width, height);
        case Rule::Rgb24: return Rgb24Fast(in, pixels, count, simd);
        case Rule::Rgb15: return Rgb15Fast(in, pixels, count, simd);
        case Rule::Palette: return ExpandPalette(anim.palette, in, pixels, count);
        case Rule::Indices:
            if (count > 0) std::memcpy(out.data(), in, count);
            return;
        case Rule::FirstColour: std::fill(pixels, pixels + count, anim.palette[0]); return;
        case Rule::Clear: break;
    }
    std::memset(out.data(), 0, out.size());
}

}  // namespace yafa

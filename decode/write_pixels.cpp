#include "decode/write_pixels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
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
            return HamRows(steps, in, pixels, width, height);
        case Rule::Ham6:
            BuildHamSteps<4>(anim.palette, steps);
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

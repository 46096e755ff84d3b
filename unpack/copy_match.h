// LZ match copies in wide steps, giving exactly the bytes of a byte-by-byte
// copy in writing order (a copy longer than its distance repeats what it has
// just written) and touching only those bytes: nothing below the source's
// first byte, nothing past the last byte the copy writes. The callers check
// the bounds of the whole copy first.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yafa {

namespace copy_detail {

template <size_t kWidth>
inline void Move(uint8_t* dst, const uint8_t* src) {
    uint8_t v[kWidth];
    std::memcpy(v, src, kWidth);
    std::memcpy(dst, v, kWidth);
}

// Steps of kWidth going up; the last one ends at len and may overlap the one
// before it, rewriting bytes with the values they already have. Every step
// reads at least kWidth below where it writes, so its source is final.
template <size_t kWidth>
inline void StepsUp(uint8_t* dst, const uint8_t* src, size_t len) {
    size_t i = 0;
    for (; i + kWidth <= len; i += kWidth) Move<kWidth>(dst + i, src + i);
    if (i < len) Move<kWidth>(dst + len - kWidth, src + len - kWidth);
}

// The same going down from len; the last step begins at 0.
template <size_t kWidth>
inline void StepsDown(uint8_t* dst, const uint8_t* src, size_t len) {
    size_t i = len;
    for (; i >= kWidth; i -= kWidth) Move<kWidth>(dst + i - kWidth, src + i - kWidth);
    if (i > 0) Move<kWidth>(dst, src);
}

// len bytes of the value v, in 8-byte stores where there are 8 of them.
inline void Fill(uint8_t* dst, uint8_t v, size_t len) {
    if (len >= 8) {
        const uint64_t word = v * 0x0101010101010101ull;
        size_t i = 0;
        for (; i + 8 <= len; i += 8) std::memcpy(dst + i, &word, 8);
        if (i < len) std::memcpy(dst + len - 8, &word, 8);
    } else {
        for (size_t i = 0; i < len; ++i) dst[i] = v;
    }
}

}  // namespace copy_detail

// n bytes (at most 16) between blocks that do not overlap, in two steps that
// may overlap each other.
inline void CopyShort(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n >= 8) {
        copy_detail::Move<8>(dst, src);
        copy_detail::Move<8>(dst + n - 8, src + n - 8);
    } else if (n >= 4) {
        copy_detail::Move<4>(dst, src);
        copy_detail::Move<4>(dst + n - 4, src + n - 4);
    } else {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// len (at least 8) bytes repeating the distance (2 to 7) bytes below dst:
// the pattern is built in a register and stored at multiples of the distance,
// so no step reads what another has just written.
inline void Repeat(uint8_t* dst, size_t distance, size_t len) {
    const uint8_t* src = dst - distance;
    uint64_t v = 0;
    for (size_t k = 0; k < distance; ++k) v |= uint64_t{src[k]} << (8 * k);
    for (size_t have = distance; have < 8; have *= 2) v |= v << (8 * have);
    const size_t step = 8 - 8 % distance;
    size_t q = 0;
    for (; q + 8 <= len; q += step) std::memcpy(dst + q, &v, 8);
    for (size_t k = 0; q + k < len; ++k) dst[q + k] = static_cast<uint8_t>(v >> (8 * k));
}

// dst[0, len) from distance bytes below, in increasing order.
inline void CopyMatchUp(uint8_t* dst, size_t distance, size_t len) {
    if (len == 0) return;
    const uint8_t* src = dst - distance;
    if (distance >= 32 && len >= 16) return copy_detail::StepsUp<16>(dst, src, len);
    if (distance >= 16 && len >= 8) return copy_detail::StepsUp<8>(dst, src, len);
    if (distance >= 8 && len >= 4) return copy_detail::StepsUp<4>(dst, src, len);
    if (distance == 1) return copy_detail::Fill(dst, src[0], len);
    if (std::endian::native == std::endian::little && distance >= 2 && len >= 8) return Repeat(dst, distance, len);
    for (size_t i = 0; i < len; ++i) dst[i] = src[i];
}

// dst[0, len) from distance bytes above, in decreasing order.
inline void CopyMatchDown(uint8_t* dst, size_t distance, size_t len) {
    if (len == 0) return;
    const uint8_t* src = dst + distance;
    if (distance >= 32 && len >= 16) return copy_detail::StepsDown<16>(dst, src, len);
    if (distance >= 16 && len >= 8) return copy_detail::StepsDown<8>(dst, src, len);
    if (distance >= 8 && len >= 4) return copy_detail::StepsDown<4>(dst, src, len);
    if (distance == 1) return copy_detail::Fill(dst, src[len - 1], len);
    for (size_t i = len; i-- > 0;) dst[i] = src[i];
}

}  // namespace yafa

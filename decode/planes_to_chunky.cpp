#include "decode/planes_to_chunky.h"

#include <array>
#include <bit>
#include <cstring>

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

}  // namespace

void PlanesToChunky(std::span<const uint8_t> source, int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                    std::span<uint8_t> out) {
    if (width <= 0 || height <= 0 || depth <= 0) return;
    const int32_t planes = depth < 8 ? depth : 8;
    const size_t w = size_t(width);
    const size_t stride = size_t(rowBytes);
    const size_t planeBytes = size_t(height) * stride;
    if (stride * 8 < w || source.size() < size_t(planes) * planeBytes || out.size() < w * size_t(height)) return;

    const size_t whole = w / 8;
    const size_t rest = w % 8;
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    for (int32_t p = planes - 1; p >= 0; --p) {
        const uint8_t* plane = source.data() + size_t(p) * planeBytes;
        for (size_t y = 0; y < size_t(height); ++y) {
            const uint8_t* s = plane + y * stride;
            uint8_t* d = out.data() + y * w;
            for (size_t i = 0; i < whole; ++i) {
                uint64_t bits = kSpread[s[i]] << p;
                if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
                Store64(d + 8 * i, Load64(d + 8 * i) | bits);
            }
            for (size_t k = 0; k < rest; ++k) {
                d[8 * whole + k] = static_cast<uint8_t>(d[8 * whole + k] | (((s[whole] >> (7 - k)) & 1) << p));
            }
        }
    }
}

}  // namespace yafa

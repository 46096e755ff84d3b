// Greedy HAM coding for the benchmark corpora: each pixel takes whichever of
// the palette colours and the three one-component changes of the held
// colour comes nearest to the wanted colour. Quick, and good enough to give
// the decoders the mix of controls that HAM frames hold.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>

namespace yafa::bench {

// want: width colours 0x00RRGGBB; out: width HAM values. controlShift is 4
// for HAM6 (16 palette colours, 4-bit changes), 6 for HAM8 (64, 6-bit).
inline void GreedyHamRow(std::span<const uint32_t> palette, unsigned controlShift, const uint32_t* want, int width,
                         uint8_t* out) {
    auto channel = [](uint32_t c, int shift) { return int(c >> shift & 255); };
    auto distance = [&](uint32_t a, uint32_t b) {
        return std::abs(channel(a, 16) - channel(b, 16)) + std::abs(channel(a, 8) - channel(b, 8)) +
               std::abs(channel(a, 0) - channel(b, 0));
    };
    const unsigned drop = 8 - controlShift;
    const uint32_t keepTop = (0xFFu >> drop) << drop;
    const size_t colours = std::min<size_t>(palette.size(), size_t{1} << controlShift);
    uint32_t held = 0;
    for (int x = 0; x < width; ++x) {
        const uint32_t w = want[x];
        int best = 1 << 30;
        uint8_t code = 0;
        uint32_t next = held;
        for (size_t i = 0; i < colours; ++i) {
            if (const int d = distance(palette[i], w); d < best) best = d, code = uint8_t(i), next = palette[i];
        }
        // Controls 1, 2 and 3 change blue, red and green.
        const int shifts[3] = {0, 16, 8};
        for (unsigned k = 0; k < 3; ++k) {
            const int s = shifts[k];
            const uint32_t v = (w >> s) & keepTop;
            const uint32_t changed = (held & ~(0xFFu << s)) | v << s;
            if (const int d = distance(changed, w); d < best) {
                best = d;
                next = changed;
                code = uint8_t((k + 1) << controlShift | v >> drop);
            }
        }
        held = next;
        out[x] = code;
    }
}

}  // namespace yafa::bench

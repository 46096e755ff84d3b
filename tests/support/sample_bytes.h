// Deterministic test inputs for the packers: noise, runs, text, image-like
// planes and repeats at many distances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace yafa::test {

enum class Sample { Random, Zeros, Runs, Text, Planes, Repeats };

inline const char* SampleName(Sample kind) {
    switch (kind) {
        case Sample::Random: return "Random";
        case Sample::Zeros: return "Zeros";
        case Sample::Runs: return "Runs";
        case Sample::Text: return "Text";
        case Sample::Planes: return "Planes";
        case Sample::Repeats: return "Repeats";
    }
    // Reached just for a value outside the enum. With no default case above, compilers can warn
    // when a new kind has no name.
    return "?";
}

// GoogleTest finds it beside Sample.
inline void PrintTo(Sample kind, std::ostream* os) { *os << SampleName(kind); }

// Returns exactly size bytes. The draws come straight from mt19937, whose sequence the standard
// fixes for a given seed, and not from library distributions, whose results may differ between
// implementations.
inline std::vector<uint8_t> MakeSample(Sample kind, size_t size, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size);
    auto byte = [&rng] { return static_cast<uint8_t>(rng()); };
    switch (kind) {
        case Sample::Random:
            while (out.size() < size) out.push_back(byte());
            break;
        case Sample::Zeros:
            out.assign(size, 0);
            break;
        case Sample::Runs:
            while (out.size() < size) out.insert(out.end(), 1 + rng() % 300, byte());
            break;
        case Sample::Text: {
            static const char* const kWords[] = {"the ",   "frame ", "delta ", "plane ",   "of ",     "and ",
                                                 "pixel ", "row ",   "colour ", "palette ", "\n",      "a ",
                                                 "chunk ", "to ",    "packed ", "window ",  "offset ", "is "};
            while (out.size() < size) {
                const std::string w = kWords[rng() % std::size(kWords)];
                out.insert(out.end(), w.begin(), w.end());
            }
            break;
        }
        case Sample::Planes: {
            // Rows of 40 bytes, each a noisy copy of the row above, like bitplanes.
            constexpr size_t kRow = 40;
            while (out.size() < size) {
                const size_t n = out.size();
                uint8_t v = n >= kRow ? out[n - kRow] : byte();
                // About one byte in eight is drawn afresh; the others repeat the byte 40 back,
                // which gives a packer matches at that distance broken by noise.
                if (rng() % 8 == 0) v = byte();
                out.push_back(v);
            }
            break;
        }
        case Sample::Repeats: {
            // Copies of earlier bytes from distances near and far, between noise.
            static const size_t kDistances[] = {1, 2, 3, 17, 255, 1000, 4095, 4096, 5000};
            while (out.size() < size) {
                const size_t d = kDistances[rng() % std::size(kDistances)];
                const size_t len = 3 + rng() % 40;
                // A distance longer than the output so far is skipped, and the noise below gets
                // the output started from empty.
                if (out.size() >= d) {
                    // Copying byte by byte lets a copy overlap itself: after "ab", d = 2 and len =
                    // 5 append "ababa".
                    for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - d]);
                }
                for (size_t i = rng() % 8; i > 0; --i) out.push_back(byte());
            }
            break;
        }
    }
    // Runs, words and copies may overshoot, so the last one is cut here.
    out.resize(size);
    return out;
}

}  // namespace yafa::test

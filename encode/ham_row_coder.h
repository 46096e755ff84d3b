// The search behind the HAM encoder: one row at a time, a beam of the best
// held colours carried from pixel to pixel (a pruned trellis), so that a
// pixel's choice is judged by what it does to the pixels after it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "encode/ham_encoder.h"

namespace yafa::encode {

// The error of showing colour a for colour b (both 0x00RRGGBB): the sum of
// the squared component differences, each with its weight. The weights are
// equal because quality is judged as PSNR; weighting red, green and blue
// 2, 3, 1 cost 0.2 dB of it on photographs. Integer, so that every compiler
// and machine makes the same choices.
inline constexpr std::array<uint32_t, 3> kHamErrorWeights = {1, 1, 1};
inline uint32_t HamError(uint32_t a, uint32_t b) {
    const int dr = int(a >> 16 & 0xFF) - int(b >> 16 & 0xFF);
    const int dg = int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF);
    const int db = int(a & 0xFF) - int(b & 0xFF);
    return kHamErrorWeights[0] * uint32_t(dr * dr) + kHamErrorWeights[1] * uint32_t(dg * dg) +
           kHamErrorWeights[2] * uint32_t(db * db);
}

// How many entries the base palette has, and the shift of the control bits.
inline int HamPaletteSize(HamKind kind) { return kind == HamKind::Ham6 ? 16 : 64; }
inline int HamControlShift(HamKind kind) { return kind == HamKind::Ham6 ? 4 : 6; }

class HamRowCoder {
public:
    // beam: how many held colours survive each pixel (1 is greedy);
    // levels: how many of the modify levels nearest to the wanted component
    // are tried (1 to 3); ahead: also the level nearest to the next pixel's
    // component, which pays where a component is set early for the pixels
    // after. Entries missing from palette count as black.
    HamRowCoder(std::span<const uint32_t> palette, HamKind kind, int beam, int levels, bool ahead = false);

    // Chooses the values of one row of width pixels (3 bytes each) and
    // returns the row's error (the sum of HamError over its pixels).
    uint64_t Encode(const uint8_t* rgb, int width, uint8_t* values);
    // What Encode chooses with a beam of 1, quicker: for measuring palettes
    // while they are searched. values may be null when only the error counts.
    uint64_t EncodeGreedy(const uint8_t* rgb, int width, uint8_t* values) const;

private:
    struct Node {
        uint64_t cost;
        uint32_t colour;
        uint16_t from;  // index in the previous pixel's beam
        uint8_t value;
    };
    struct Step {
        uint16_t from;
        uint8_t value;
    };

    void Add(uint64_t cost, uint32_t colour, uint16_t from, uint8_t value);

    HamKind kind_;
    int beam_;
    int levels_;
    bool ahead_;
    const std::array<std::array<uint8_t, 3>, 256>* nearest_;  // per component value, the nearest levels, widened
    std::vector<int16_t> entryRed_, entryGreen_, entryBlue_;  // the distinct palette colours, in colour order
    std::vector<uint32_t> entryKey_;  // colour << 8 | value, for each of them
    std::vector<uint64_t> nearby_;    // per entry, error << 32 | key, for one pixel
    mutable std::vector<int32_t> errors_;  // per entry, its error for one pixel
    std::vector<Node> beamNodes_, candidates_;
    std::vector<Step> steps_;  // width x beam: how each survivor was reached
    std::vector<uint32_t> slotStamp_;
    std::vector<uint16_t> slotIndex_;
    uint32_t stamp_ = 0;
    uint32_t slotMask_ = 0;
};

}  // namespace yafa::encode

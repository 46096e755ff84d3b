// Dithered HAM: error diffusion inside the row search. Each held colour the
// beam keeps carries the error its own path left at its last pixel, so the
// next pixel is judged against its colour plus that error; the error the
// chosen path leaves goes down to the next row before it is coded. What the
// search looks ahead for is then the dithered picture, and a smooth gradient
// comes out as a fine mix of the levels instead of bands of one level each.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "encode/ham_encoder.h"

namespace yafa::encode {

class HamDitherCoder {
public:
    // beam: held colours kept per pixel. Entries missing from palette count as black.
    HamDitherCoder(std::span<const uint32_t> palette, HamKind kind, int beam, int width);

    // Codes the next row (rows in order from the top, width pixels of 3
    // bytes) and carries its errors to the row below.
    void Encode(const uint8_t* rgb, uint8_t* values);

private:
    struct Node {
        uint64_t cost;
        uint32_t colour;
        std::array<int16_t, 3> carry;  // the error this path hands to the next pixel
        uint16_t from;
        uint8_t value;
    };
    struct Step {
        uint16_t from;
        uint8_t value;
    };

    HamKind kind_;
    int beam_;
    int width_;
    std::vector<uint32_t> palette_;
    std::vector<int32_t> below_, next_;  // per pixel and component, error carried down, in sixteenths
    std::vector<Node> nodes_, candidates_;
    std::vector<Step> steps_;
};

}  // namespace yafa::encode

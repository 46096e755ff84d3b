// Vertical delta frames: the op and data lists that turn one plane buffer
// into another, as short as the format allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace yafa::encode {

// Delta columns per plane row for units of 1, 2 or 4 bytes: every row byte
// for bytes, width / 16 words, width / 32 longs. The bytes of a row past
// columns x unit are out of a delta's reach.
int DeltaColumns(int width, int unit);

// One column's ops (without the leading op count) and data units.
struct ColumnCode {
    std::vector<uint8_t> ops;
    std::vector<uint8_t> data;
    unsigned count = 0;  // ops in the list
};

// The shortest ops and data (fewest bytes, then fewest ops) that turn the
// column `before` into `after`: height units of `unit` bytes, `stride` bytes
// apart. False when no list of at most 255 ops does it.
bool EncodeColumn(const uint8_t* before, const uint8_t* after, size_t stride, int height, int unit, ColumnCode& out);

// A delta frame that turns the plane buffer `before` into `after` (both
// depth x height x rowBytes bytes; planes from 8 on are not written). Planes
// that do not change get no lists; planes with the same lists share them.
// Nothing when a change lies past the unit's columns or a column needs more
// than 255 ops.
std::optional<std::vector<uint8_t>> EncodeDelta(std::span<const uint8_t> before, std::span<const uint8_t> after,
                                                int width, int height, int depth, int unit);

}  // namespace yafa::encode

// The plain form of the delta encoder's shortest op list, to check the fast
// one against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yafa::test {

// The fewest bytes (ops and data, the op count byte left out) that turn one
// column of height units into another, by trying every op at every row.
size_t ReferenceShortestColumn(const uint8_t* before, const uint8_t* after, size_t stride, int height, int unit);

}  // namespace yafa::test

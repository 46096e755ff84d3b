// Vertical deltas: per plane, per column, a list of ops that write units of
// the data list into successive rows.
//
// The format sets no bounds, so these are ours: bytes past the end of the
// frame read as zero (an op count of zero, an offset of zero, a zero unit),
// and a cursor that moves below the last row of its plane writes nothing
// more, so a column never spills into the next plane or past the buffer.
#include "decode/apply_delta_frame.h"

#include <cstring>

#include "container/yafa_anim.h"
#include "plugin/cursor.h"

namespace yafa {
namespace {

uint8_t ByteOrZero(const Reader& in, size_t pos) { return in.Has(pos, 1) ? in.U8At(pos) : 0; }

uint32_t WordOrZero(const Reader& in, size_t pos) {
    if (in.Has(pos, 4)) return in.BE32At(pos);
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | ByteOrZero(in, pos + i);
    return v;
}

// The column's write position, clipped to its plane.
struct Column {
    uint8_t* base;     // the column's bytes in row 0
    size_t rowBytes;
    uint32_t rows;     // rows of the plane
    uint32_t row = 0;
    size_t unit;

    void Put(const uint8_t* value) {
        if (row < rows) std::memcpy(base + size_t(row) * rowBytes, value, unit);
        ++row;
    }
    void Move(uint32_t n) { row = n > rows - (row < rows ? row : rows) ? rows : row + n; }
};

// The next unit of the data list; bytes past the frame's end are zero.
const uint8_t* Unit(const Reader& in, size_t& pos, size_t unit, uint8_t (&spare)[4]) {
    const size_t at = pos;
    pos += unit;
    if (in.Has(at, unit)) return in.data() + at;
    for (size_t i = 0; i < unit; ++i) spare[i] = ByteOrZero(in, at + i);
    return spare;
}

}  // namespace

void ApplyDeltaFrame(YafaAnim& anim, std::span<const uint8_t> frame) {
    const Reader in(frame);
    uint8_t* target = anim.planes[anim.activePlane];
    if (target == nullptr || anim.deltaColumns <= 0 || anim.height <= 0) return;
    const size_t rowBytes = size_t(anim.rowBytes);
    const size_t planeBytes = size_t(anim.height) * rowBytes;
    const size_t unit = size_t(anim.deltaUnit);
    // The offset table has room for eight planes; deeper planes are never patched.
    const int32_t planes = anim.depth < 8 ? anim.depth : 8;

    for (int32_t p = 0; p < planes; ++p) {
        const uint32_t opList = WordOrZero(in, 4 * size_t(p));
        if (opList == 0) continue;
        size_t op = opList;
        size_t data = WordOrZero(in, 4 * size_t(p + 8));
        uint8_t spare[4];
        for (int32_t c = 0; c < anim.deltaColumns; ++c) {
            Column col{target + size_t(p) * planeBytes + size_t(c) * unit, rowBytes, uint32_t(anim.height), 0, unit};
            for (unsigned count = ByteOrZero(in, op++); count > 0; --count) {
                const uint8_t b = ByteOrZero(in, op++);
                if (b == 0) {
                    const uint8_t* value = Unit(in, data, unit, spare);
                    for (unsigned k = ByteOrZero(in, op++); k > 0 && col.row < col.rows; --k) col.Put(value);
                } else if (b < 128) {
                    col.Move(b);
                } else {
                    for (unsigned k = b - 128u; k > 0; --k) col.Put(Unit(in, data, unit, spare));
                }
            }
        }
    }
}

}  // namespace yafa

// Vertical deltas: per plane, per column, a list of ops that write units of
// the data list into successive rows.
//
// The format sets no bounds, so these are ours: bytes past the end of the
// frame read as zero (an op count of zero, an offset of zero, a zero unit),
// and a cursor that moves below the last row of its plane writes nothing
// more, so a column never spills into the next plane or past the buffer.
#include "decode/apply_delta_frame.h"

#include <algorithm>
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

// The next unit of the data list; bytes past the frame's end are zero.
const uint8_t* Unit(const Reader& in, size_t& pos, size_t unit, uint8_t (&spare)[4]) {
    const size_t at = pos;
    pos += unit;
    if (in.Has(at, unit)) return in.data() + at;
    for (size_t i = 0; i < unit; ++i) spare[i] = ByteOrZero(in, at + i);
    return spare;
}

// One plane's op and data lists. A column's row cursor may run past the
// plane's last row; from there on the column writes nothing.
template <size_t kUnit>
class PlanePatch {
public:
    PlanePatch(const Reader& in, size_t op, size_t data, uint8_t* plane, size_t rowBytes, size_t rows)
        : in_(in), op_(op), data_(data), plane_(plane), rowBytes_(rowBytes), rows_(rows) {}

    // The rows the column's ops moved over.
    size_t Column(size_t c) {
        uint8_t* const base = plane_ + c * kUnit;
        const unsigned count = ByteOrZero(in_, op_++);
        // No op is longer than 2 bytes: one check covers the column's op list.
        if (in_.Has(op_, 2 * size_t{count})) return FastColumn(base, count);
        return CheckedColumn(base, count);
    }
    size_t opEnd() const { return op_; }
    size_t dataEnd() const { return data_; }

private:
    void Put(uint8_t* base, size_t row, const uint8_t* value) const { std::memcpy(base + row * rowBytes_, value, kUnit); }

    // Rows 0 to n - 1 from at, row i taking the unit i * kStep bytes into
    // src. Runs of up to 8 rows, most of them, take a fixed set of stores
    // rather than a loop whose end is hard to foresee; longer ones go four
    // rows a step and end with four more. The sets overlap, and a row stored
    // twice gets the same unit both times.
    template <size_t kStep>
    void Rows(uint8_t* at, size_t n, const uint8_t* src) const {
        const size_t stride = rowBytes_;
        const auto put = [&](size_t i) { std::memcpy(at + i * stride, src + i * kStep, kUnit); };
        const auto four = [&](size_t i) {
            put(i);
            put(i + 1);
            put(i + 2);
            put(i + 3);
        };
        if (n >= 4) {
            if (n <= 8) {
                four(0);
                four(n - 4);
                return;
            }
            size_t i = 0;
            for (; i + 4 <= n; i += 4) four(i);
            if (i < n) four(n - 4);
            return;
        }
        if (n == 0) return;
        put(0);
        put(n >> 1);
        put(n - 1);
    }

    size_t FastColumn(uint8_t* base, unsigned count) {
        const uint8_t* const p = in_.data();
        size_t row = 0;
        for (; count > 0; --count) {
            const unsigned b = p[op_++];
            if (b == 0) {
                const unsigned k = p[op_++];
                uint8_t spare[4];
                const uint8_t* value = Unit(in_, data_, kUnit, spare);
                if (row < rows_) Rows<0>(base + row * rowBytes_, row + k < rows_ ? k : rows_ - row, value);
                row += k;
            } else if (b < 128) {
                row += b;
            } else {
                const size_t k = b - 128u;
                if (row + k <= rows_ && in_.Has(data_, k * kUnit)) {
                    Rows<kUnit>(base + row * rowBytes_, k, p + data_);
                    data_ += k * kUnit;
                } else {
                    uint8_t spare[4];
                    for (size_t i = 0; i < k; ++i) {
                        const uint8_t* value = Unit(in_, data_, kUnit, spare);
                        if (row + i < rows_) Put(base, row + i, value);
                    }
                }
                row += k;
            }
        }
        return row;
    }

    // Op bytes past the frame's end read as zero.
    size_t CheckedColumn(uint8_t* base, unsigned count) {
        size_t row = 0;
        uint8_t spare[4];
        for (; count > 0; --count) {
            const unsigned b = ByteOrZero(in_, op_++);
            if (b == 0) {
                const uint8_t* value = Unit(in_, data_, kUnit, spare);
                for (unsigned k = ByteOrZero(in_, op_++); k > 0 && row < rows_; --k) Put(base, row++, value);
            } else if (b < 128) {
                row += b;
            } else {
                for (unsigned k = b - 128u; k > 0; --k, ++row) {
                    const uint8_t* value = Unit(in_, data_, kUnit, spare);
                    if (row < rows_) Put(base, row, value);
                }
            }
        }
        return row;
    }

    const Reader& in_;
    size_t op_;
    size_t data_;
    uint8_t* const plane_;
    const size_t rowBytes_;
    const size_t rows_;
};

// Where the plane's lists ended and how far down its columns reached.
struct PlaneEnds {
    size_t op = 0, data = 0, rows = 0;
};

template <size_t kUnit>
PlaneEnds PatchPlane(const Reader& in, size_t op, size_t data, uint8_t* plane, size_t rowBytes, size_t rows,
                     int32_t columns) {
    PlanePatch<kUnit> patch(in, op, data, plane, rowBytes, rows);
    size_t reached = 0;
    for (int32_t c = 0; c < columns; ++c) reached = std::max(reached, patch.Column(size_t(c)));
    return {patch.opEnd(), patch.dataEnd(), reached};
}

void Note(DeltaReport& report, int32_t p, size_t opList, const PlaneEnds& ends, size_t frameLength, size_t rows) {
    const bool past = ends.op > frameLength || ends.data > frameLength;
    const bool below = ends.rows > rows;
    const bool inTable = opList < YAFA_DELTA_TABLE_SIZE;
    if ((past || below || inTable) && report.plane < 0) report.plane = p;
    report.listsPastData = report.listsPastData || past;
    report.rowsPastPlane = report.rowsPastPlane || below;
    report.listInTable = report.listInTable || inTable;
}

}  // namespace

void ApplyDeltaFrame(YafaAnim& anim, std::span<const uint8_t> frame, DeltaReport* report) {
    const Reader in(frame);
    uint8_t* target = anim.planes[anim.activePlane];
    if (target == nullptr || anim.deltaColumns <= 0 || anim.height <= 0) return;
    const size_t rowBytes = size_t(anim.rowBytes);
    const size_t planeBytes = size_t(anim.height) * rowBytes;
    const size_t unit = size_t(anim.deltaUnit);
    // The offset table has room for eight planes; deeper planes are never patched.
    const int32_t planes = PlanesRead(anim.depth);

    for (int32_t p = 0; p < planes; ++p) {
        const uint32_t opList = WordOrZero(in, 4 * size_t(p));
        if (opList == 0) continue;
        const size_t data = WordOrZero(in, 4 * size_t(p + 8));
        uint8_t* plane = target + size_t(p) * planeBytes;
        const size_t rows = size_t(anim.height);
        PlaneEnds ends;
        switch (unit) {
            case 1: ends = PatchPlane<1>(in, opList, data, plane, rowBytes, rows, anim.deltaColumns); break;
            case 2: ends = PatchPlane<2>(in, opList, data, plane, rowBytes, rows, anim.deltaColumns); break;
            case 4: ends = PatchPlane<4>(in, opList, data, plane, rowBytes, rows, anim.deltaColumns); break;
            default: return;
        }
        if (report != nullptr) Note(*report, p, opList, ends, frame.size(), rows);
    }
}

}  // namespace yafa

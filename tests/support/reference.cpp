/*
 * Computes each pixel or plane byte by direct index arithmetic: planar bitmaps become one value
 * per pixel, values become 0x00RRGGBB colours, and a delta frame patches planes in place. The
 * steps chain: planes patched by ReferenceApplyDelta can go through ReferencePlanesToChunky, whose
 * output has the layout ReferenceHam takes as values. The functions share no state. Only reads
 * from the delta frame are checked against a span's size, so the caller must size the other
 * buffers to match the dimensions.
 */
#include "support/reference.h"

namespace yafa::test {

std::vector<uint8_t> ReferencePlanesToChunky(std::span<const uint8_t> source, int width, int height, int depth,
                                             int rowBytes) {
    std::vector<uint8_t> out(size_t(width) * size_t(height), 0);
    ReferencePlanesToChunky(source, width, height, depth, rowBytes, out);
    return out;
}

void ReferencePlanesToChunky(std::span<const uint8_t> source, int width, int height, int depth, int rowBytes,
                             std::span<uint8_t> out) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned v = 0;
            for (int p = 0; p < depth && p < 8; ++p) {
                // With height 2 and rowBytes 2, pixel (9, 1) of plane 1 is in byte (1 x 2 + 1) x 2
                // + 1 = 7, at bit 7 - 1 = 6.
                const size_t at = (size_t(p) * size_t(height) + size_t(y)) * size_t(rowBytes) + size_t(x / 8);
                v |= ((source[at] >> (7 - x % 8)) & 1u) << p;
            }
            out[size_t(y) * size_t(width) + size_t(x)] = uint8_t(v);
        }
    }
}

std::vector<uint32_t> ReferenceHam(std::span<const uint8_t> values, int width, int height, const uint32_t* palette,
                                   int controlShift) {
    std::vector<uint32_t> out;
    // Moves a component to the top of its byte and leaves the low bits zero. With controlShift 4,
    // 0x2A has control 2 and value 0xA << 4, so red becomes 0xA0.
    const unsigned widen = 8u - unsigned(controlShift);
    for (int y = 0; y < height; ++y) {
        // The held colour restarts at black, so a row that opens with a modify code takes nothing
        // from the row above.
        uint32_t r = 0, g = 0, b = 0;
        for (int x = 0; x < width; ++x) {
            const unsigned v = values[size_t(y) * size_t(width) + size_t(x)];
            const unsigned control = v >> controlShift;
            const unsigned value = (v & ((1u << controlShift) - 1)) << widen;
            // Here v is below 1 << controlShift, so the palette needs 16 entries for shift 4 and
            // 64 for shift 6.
            if (control == 0) {
                r = palette[v] >> 16 & 0xFF;
                g = palette[v] >> 8 & 0xFF;
                b = palette[v] & 0xFF;
            } else if (control == 1) {
                b = value;
            } else if (control == 2) {
                r = value;
            } else if (control == 3) {
                g = value;
            }
            out.push_back(r << 16 | g << 8 | b);
        }
    }
    return out;
}

std::vector<uint32_t> ReferenceTrueColour(std::span<const uint8_t> values, size_t count, int bytesPerPixel) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = values.data() + i * size_t(bytesPerPixel);
        if (bytesPerPixel == 2) {
            const unsigned v = unsigned(p[0]) << 8 | p[1];
            // Each 5-bit field lands in the top of its byte: 0x7C00 gives 0xF80000. Bit 15 is
            // ignored.
            out.push_back(((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3);
        } else {
            out.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    return out;
}

void ReferenceApplyDelta(std::span<const uint8_t> frame, std::span<uint8_t> planes, int height, int depth,
                         int rowBytes, int unit, int columns) {
    auto byte = [&](size_t pos) -> uint8_t { return pos < frame.size() ? frame[pos] : 0; };
    auto word = [&](size_t pos) {
        return uint32_t(byte(pos)) << 24 | uint32_t(byte(pos + 1)) << 16 | uint32_t(byte(pos + 2)) << 8 | byte(pos + 3);
    };
    const size_t planeBytes = size_t(height) * size_t(rowBytes);
    for (int p = 0; p < depth && p < 8; ++p) {
        // The frame opens with eight op offsets, then eight data offsets, all big-endian long
        // words. A zero op offset leaves its plane as it was.
        size_t op = word(4 * size_t(p));
        if (op == 0) continue;
        size_t data = word(4 * size_t(p + 8));
        // Neither op nor data is reset between columns: each column's lists follow straight on
        // from the last one's.
        for (int c = 0; c < columns; ++c) {
            auto write = [&](size_t row, size_t at) {
                // Only the store is dropped; the callers still advance data, so later columns stay
                // in step.
                if (row >= size_t(height)) return;
                for (int j = 0; j < unit; ++j)
                    planes[size_t(p) * planeBytes + row * size_t(rowBytes) + size_t(c * unit + j)] = byte(at + size_t(j));
            };
            size_t row = 0;
            // The ops 2, 3, 0x82 mean two ops: skip 3 rows, then copy 0x82 - 128 = 2 units into
            // rows 3 and 4.
            for (unsigned count = byte(op++); count > 0; --count) {
                const unsigned b = byte(op++);
                if (b == 0) {
                    // The repeat length is not taken off count, so the zero and its length make
                    // one op. That op uses one unit of data, whatever k is.
                    const unsigned k = byte(op++);
                    for (unsigned i = 0; i < k; ++i) write(row + i, data);
                    row += k;
                    data += size_t(unit);
                } else if (b < 128) {
                    row += b;
                } else {
                    for (unsigned i = 0; i < b - 128; ++i, ++row, data += size_t(unit)) write(row, data);
                }
            }
        }
    }
}

}  // namespace yafa::test

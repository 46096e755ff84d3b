#include "writer/yafa_writer.h"

#include <algorithm>
#include <cstring>

namespace yafa::writer {

void AppendBE16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void AppendBE32(Bytes& out, uint32_t v) {
    AppendBE16(out, v >> 16);
    AppendBE16(out, v & 0xFFFF);
}

void AppendChunk(Bytes& out, const char tag[4], std::span<const uint8_t> data) {
    out.insert(out.end(), tag, tag + 4);
    AppendBE32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
}

void AppendColor(Bytes& out, uint32_t rgb) {
    for (int shift : {16, 8, 0}) {
        out.push_back(static_cast<uint8_t>(rgb >> shift));
        // Only the first byte of each component counts; fill the rest.
        out.push_back(0x5A);
        out.push_back(0xA5);
        out.push_back(0x0F);
    }
}

Bytes PaletteBlock(std::span<const uint32_t> colors, int colorCount) {
    Bytes block;
    AppendBE32(block, 0x434D4150);
    for (int i = 0; i < colorCount; ++i) AppendColor(block, size_t(i) < colors.size() ? colors[size_t(i)] : 0);
    AppendBE32(block, 0x454E4421);
    return block;
}

Bytes YafaBuilder::Build() const {
    Bytes chunks;
    Bytes infoData;
    for (uint16_t v : {info.width, info.height, info.depth, info.speed, info.frameCount, info.frameMode, info.flags}) {
        AppendBE16(infoData, v);
    }
    AppendChunk(chunks, "INFO", infoData);
    if (writeProf) {
        Bytes prof;
        uint32_t end = 0;
        for (const Bytes& f : frames) AppendBE32(prof, end += static_cast<uint32_t>(f.size()));
        AppendChunk(chunks, "PROF", prof);
    }
    if (!palette.empty()) {
        Bytes drgb;
        AppendBE16(drgb, static_cast<uint32_t>(palette.size()));
        AppendBE16(drgb, 0);
        for (uint32_t c : palette) AppendColor(drgb, c);
        AppendChunk(chunks, "DRGB", drgb);
    }
    if (!delays.empty()) {
        Bytes ttbl;
        for (uint16_t d : delays) AppendBE16(ttbl, d);
        AppendChunk(chunks, "TTBL", ttbl);
    }
    for (const Chunk& c : extraChunks) AppendChunk(chunks, c.tag.c_str(), c.data);
    Bytes body;
    for (const Bytes& f : frames) body.insert(body.end(), f.begin(), f.end());
    AppendChunk(chunks, "BODY", body);

    Bytes file = {'F', 'O', 'R', 'M'};
    AppendBE32(file, static_cast<uint32_t>(chunks.size() + 4));
    file.insert(file.end(), {'Y', 'A', 'F', 'A'});
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

Bytes PlanarFromChunky(std::span<const uint8_t> pixels, int width, int height, int depth) {
    const size_t rowBytes = size_t(RowBytes(width));
    Bytes planes(size_t(depth) * size_t(height) * rowBytes, 0);
    for (int p = 0; p < depth && p < 8; ++p) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = planes.data() + (size_t(p) * size_t(height) + size_t(y)) * rowBytes;
            for (int x = 0; x < width; ++x) {
                if ((pixels[size_t(y) * size_t(width) + size_t(x)] >> p) & 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    return planes;
}

Bytes PlaneImageFromChunky(std::span<const uint8_t> pixels, int width, int height, int depth) {
    Bytes image(size_t(depth) * size_t(height) * size_t(RowBytes(width)), 0);
    std::copy_n(pixels.begin(), std::min({pixels.size(), image.size(), size_t(width) * size_t(height)}), image.begin());
    return image;
}

namespace {

struct Ops {
    Bytes ops;
    Bytes data;
    unsigned count = 0;
};

// One column: skips over unchanged rows, repeats for runs of one unit,
// copies for the rest. Falls back to copying every row from the first
// change when the ops would not fit the one-byte op count.
void EncodeColumn(const uint8_t* before, const uint8_t* after, size_t rowBytes, int height, size_t unit,
                  Bytes& ops, Bytes& data) {
    auto same = [&](int y) { return std::memcmp(before + size_t(y) * rowBytes, after + size_t(y) * rowBytes, unit) == 0; };
    auto unitAt = [&](int y) { return after + size_t(y) * rowBytes; };
    auto equalUnits = [&](int a, int b) { return std::memcmp(unitAt(a), unitAt(b), unit) == 0; };

    Ops col;
    int y = 0;
    while (y < height) {
        if (same(y)) {
            int run = 1;
            while (y + run < height && run < 127 && same(y + run)) ++run;
            if (y + run == height) break;  // nothing changes below
            col.ops.push_back(static_cast<uint8_t>(run));
            ++col.count;
            y += run;
            continue;
        }
        int repeat = 1;
        while (y + repeat < height && repeat < 255 && equalUnits(y, y + repeat)) ++repeat;
        if (repeat >= 3) {
            col.ops.push_back(0);
            col.ops.push_back(static_cast<uint8_t>(repeat));
            col.data.insert(col.data.end(), unitAt(y), unitAt(y) + unit);
            ++col.count;
            y += repeat;
            continue;
        }
        int copy = 1;
        while (y + copy < height && copy < 127 && !same(y + copy)) ++copy;
        col.ops.push_back(static_cast<uint8_t>(128 + copy));
        for (int k = 0; k < copy; ++k) col.data.insert(col.data.end(), unitAt(y + k), unitAt(y + k) + unit);
        ++col.count;
        y += copy;
    }
    if (col.count > 255) {
        col = Ops{};
        int first = 0;
        while (same(first)) ++first;
        for (int left = first; left > 0; ++col.count) {
            const int run = std::min(left, 127);
            col.ops.push_back(static_cast<uint8_t>(run));
            left -= run;
        }
        for (int row = first; row < height; ++col.count) {
            const int copy = std::min(127, height - row);
            col.ops.push_back(static_cast<uint8_t>(128 + copy));
            for (int k = 0; k < copy; ++k) col.data.insert(col.data.end(), unitAt(row + k), unitAt(row + k) + unit);
            row += copy;
        }
    }
    ops.push_back(static_cast<uint8_t>(col.count));
    ops.insert(ops.end(), col.ops.begin(), col.ops.end());
    data.insert(data.end(), col.data.begin(), col.data.end());
}

}  // namespace

Bytes EncodeDelta(std::span<const uint8_t> before, std::span<const uint8_t> after, int width, int height, int depth,
                  int unit) {
    const size_t rowBytes = size_t(RowBytes(width));
    const int columns = unit == 2 ? width / 16 : unit == 4 ? width / 32 : int(rowBytes);
    const size_t planeBytes = size_t(height) * rowBytes;
    Bytes table(64, 0);
    Bytes lists;
    for (int p = 0; p < depth && p < 8; ++p) {
        const uint8_t* b = before.data() + size_t(p) * planeBytes;
        const uint8_t* a = after.data() + size_t(p) * planeBytes;
        if (std::memcmp(a, b, planeBytes) == 0) continue;
        Bytes ops;
        Bytes data;
        for (int c = 0; c < columns; ++c) {
            EncodeColumn(b + size_t(c) * size_t(unit), a + size_t(c) * size_t(unit), rowBytes, height, size_t(unit), ops, data);
        }
        const auto opOffset = static_cast<uint32_t>(64 + lists.size());
        lists.insert(lists.end(), ops.begin(), ops.end());
        const auto dataOffset = static_cast<uint32_t>(64 + lists.size());
        lists.insert(lists.end(), data.begin(), data.end());
        for (int i = 0; i < 4; ++i) {
            table[size_t(4 * p + i)] = static_cast<uint8_t>(opOffset >> (24 - 8 * i));
            table[size_t(4 * (p + 8) + i)] = static_cast<uint8_t>(dataOffset >> (24 - 8 * i));
        }
    }
    table.insert(table.end(), lists.begin(), lists.end());
    return table;
}

}  // namespace yafa::writer

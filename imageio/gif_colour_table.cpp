/*
 * Pads 0x00RRGGBB colours to a power-of-two table for giflib and keeps the way back from a colour
 * to its entry.
 */
#include "imageio/gif_colour_table.h"

namespace yafa::imageio {

int ColorTableSize(size_t colors) {
    // Five colours give 8; none or one still gives 2.
    int size = 2;
    while (size < int(colors)) size *= 2;
    return size;
}

ColorMap MakeColorMap(const std::vector<uint32_t>& colors) {
    std::vector<GifColorType> entries(size_t(ColorTableSize(colors.size())), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colors.size(); ++i) {
        entries[i] = GifColorType{uint8_t(colors[i] >> 16), uint8_t(colors[i] >> 8), uint8_t(colors[i])};
    }
    return ColorMap(GifMakeMapObject(int(entries.size()), entries.data()));
}

GlobalTable::GlobalTable(std::vector<uint32_t> c) : colors(std::move(c)), map(MakeColorMap(colors)) {
    // Of equal colours the first entry stays, as emplace never overwrites.
    for (size_t i = 0; i < colors.size(); ++i) slot.emplace(colors[i], uint8_t(i));
}

}  // namespace yafa::imageio

/*
 * Refreshes the palette from the block that ends a frame, packing each colour as 0x00RRGGBB.
 */
#include "decode/read_frame_palette.h"

#include "container/yafa_anim.h"
#include "plugin/cursor.h"

namespace yafa {

void ReadFramePalette(YafaAnim& anim, std::span<const uint8_t> frame) {
    if (anim.colorCount <= 0 || frame.size() < size_t(anim.paletteBlockSize)) return;
    const Reader in(frame);
    // Entries start 4 bytes into the block and take 12 bytes each, so entry 2 lies at block offset
    // 28.
    size_t q = frame.size() - size_t(anim.paletteBlockSize) + 4;
    for (int32_t i = 0; i < anim.colorCount && i < 256; ++i, q += 12) {
        anim.palette[i] = uint32_t{in.U8At(q)} << 16 | uint32_t{in.U8At(q + 4)} << 8 | in.U8At(q + 8);
    }
}

}  // namespace yafa

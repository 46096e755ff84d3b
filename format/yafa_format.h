// The YAFA format's own rules, in one place for everything that reads or
// writes it: the plug-in, the tool, the web page and the writer. Header-only
// and standard library only, so that nothing of the writing side reaches the
// plug-in through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yafa {

// Four-character IFF tags, compared as four bytes.
inline constexpr char YAFA_TAG_FORM[] = "FORM";
inline constexpr char YAFA_TAG_YAFA[] = "YAFA";
inline constexpr char YAFA_TAG_INFO[] = "INFO";
inline constexpr char YAFA_TAG_PROF[] = "PROF";
inline constexpr char YAFA_TAG_DRGB[] = "DRGB";
inline constexpr char YAFA_TAG_TTBL[] = "TTBL";
inline constexpr char YAFA_TAG_BODY[] = "BODY";
// The first four bytes of a packed frame.
inline constexpr char YAFA_TAG_XPKF[] = "XPKF";
inline constexpr char YAFA_TAG_S404[] = "S404";
// An S404 frame's header: the tag, a number, the unpacked length and the
// stream's end offset. Its stream block is as long as the whole frame, so
// it takes this many bytes past the frame's end.
inline constexpr size_t YAFA_S404_HEADER_SIZE = 16;
inline bool TagIs(const uint8_t tag[4], const char* name) { return std::memcmp(tag, name, 4) == 0; }

// The file's first 12 bytes ("FORM", its size, "YAFA"), a chunk header (tag
// and size), and the INFO chunk's seven 16-bit words.
inline constexpr size_t YAFA_FORM_HEADER_SIZE = 12;
inline constexpr size_t YAFA_CHUNK_HEADER_SIZE = 8;
inline constexpr size_t YAFA_INFO_SIZE = 14;
// DRGB: a 16-bit count, two unused bytes, then the entries.
inline constexpr size_t YAFA_DRGB_HEADER_SIZE = 4;
// A colour entry of DRGB and of palette blocks: red, green and blue as
// 32-bit values whose first byte is the 8-bit component.
inline constexpr size_t YAFA_COLOR_ENTRY_SIZE = 12;
inline constexpr size_t YAFA_PALETTE_ENTRIES = 256;
// A frame's palette block: a header word, the entries, a trailer word. The
// reader takes neither word, so they say what it does: the header holds the
// number of entries and the first entry they replace (always 0), as DRGB's
// first word does; the trailer is a zero word, a list of no more entries.
inline constexpr uint32_t PaletteBlockHead(int32_t colorCount) { return uint32_t(colorCount) << 16; }
inline constexpr uint32_t YAFA_PALETTE_BLOCK_TAIL = 0;

inline constexpr int32_t YAFA_FLAG_HAM = 1;
inline constexpr int32_t YAFA_FLAG_FRAME_PALETTE = 2;
inline constexpr int32_t YAFA_FLAG_DELTA = 4;
inline constexpr int32_t YAFA_FLAG_DELTA_WORD = 8;
inline constexpr int32_t YAFA_FLAG_DELTA_LONG = 16;
inline constexpr int32_t YAFA_FLAG_ONE_FULL = 32;
inline constexpr int32_t YAFA_FLAG_NO_FULL = 64;
inline constexpr int32_t YAFA_FLAGS_KNOWN = 127;

inline constexpr int32_t YAFA_MODE_PLANAR = 0;
inline constexpr int32_t YAFA_MODE_PLANAR_ALT1 = 1;
inline constexpr int32_t YAFA_MODE_PLANAR_ALT2 = 2;
inline constexpr int32_t YAFA_MODE_CHUNKY_ALT = 3;
inline constexpr int32_t YAFA_MODE_CHUNKY = 4;

// A delta frame's table: op-list offsets of planes 0 to 7, then data-list
// offsets, one 32-bit word each.
inline constexpr size_t YAFA_DELTA_PLANES = 8;
inline constexpr size_t YAFA_DELTA_TABLE_SIZE = 4 * 2 * YAFA_DELTA_PLANES;

// Everything one handle holds at once: both plane buffers, the pixel buffer
// of the frame being delivered (4 bytes a pixel), the conversion buffer,
// the frame's bytes and the unpackers' input. OpenAnim refuses a header
// whose fixed part leaves no room for a full frame; a frame that would need
// more fails.
inline constexpr uint64_t kHandleBudget = uint64_t{1} << 30;

inline constexpr bool IsChunkyMode(int32_t frameMode) { return frameMode > YAFA_MODE_PLANAR_ALT2; }
inline constexpr bool IsDelta(int32_t flags) { return (flags & YAFA_FLAG_DELTA) != 0; }
// Bytes per bitplane row: the width padded to whole 16-pixel words.
inline constexpr int32_t RowBytes(int32_t width) { return ((width + 15) / 16) * 2; }
// Bytes per pixel of a chunky source.
inline constexpr int32_t ChunkyBytesPerPixel(int32_t depth) { return depth == 15 ? 2 : depth == 24 ? 3 : 1; }
// Planes that the deltas patch and the conversion reads: no more than 8.
inline constexpr int32_t PlanesRead(int32_t depth) { return depth < 8 ? depth : 8; }
// Depth as the decoder keeps it: deltas in the chunky modes work on 8 planes.
inline constexpr int32_t DecodedDepth(int32_t depth, int32_t flags, int32_t frameMode) {
    return IsDelta(flags) && IsChunkyMode(frameMode) ? 8 : depth;
}
// Entries of a frame's palette block: none above depth 8; HAM has 16
// (64 at depth 8); otherwise 2 to the power depth.
inline constexpr int32_t ColorCount(int32_t depth, int32_t flags) {
    if (depth > 8) return 0;
    if ((flags & YAFA_FLAG_HAM) != 0) return depth == 8 ? 64 : 16;
    return int32_t{1} << depth;
}
inline constexpr int32_t PaletteBlockSize(int32_t colorCount) {
    return colorCount > 0 ? colorCount * int32_t(YAFA_COLOR_ENTRY_SIZE) + 8 : 0;
}
// Leading frames stored whole in a delta file: 2, 1 or 0.
inline constexpr int32_t FullFrames(int32_t flags) {
    return (flags & YAFA_FLAG_NO_FULL) != 0 ? 0 : (flags & YAFA_FLAG_ONE_FULL) != 0 ? 1 : 2;
}
inline constexpr bool IsDeltaFrame(int32_t flags, int32_t frame) {
    return IsDelta(flags) && frame >= FullFrames(flags);
}
// Bytes per delta column (unit) and columns per plane row.
inline constexpr int32_t DeltaUnit(int32_t flags) {
    return (flags & YAFA_FLAG_DELTA_WORD) != 0 ? 2 : (flags & YAFA_FLAG_DELTA_LONG) != 0 ? 4 : 1;
}
inline constexpr int32_t DeltaColumns(int32_t flags, int32_t width) {
    return (flags & YAFA_FLAG_DELTA_WORD) != 0   ? width / 16
           : (flags & YAFA_FLAG_DELTA_LONG) != 0 ? width / 32
                                                 : RowBytes(width);
}

// The image part of a full frame in its layout (depth as the decoder keeps
// it): all its planes in mode 0, its pixels in mode 4; modes 1 to 3 have no
// fixed size. No palette block.
inline constexpr uint64_t ImageBytes(int32_t width, int32_t height, int32_t depth, int32_t frameMode) {
    if (frameMode == YAFA_MODE_PLANAR) return uint64_t(RowBytes(width)) * uint64_t(depth) * uint64_t(height);
    if (frameMode == YAFA_MODE_CHUNKY) return uint64_t(width) * uint64_t(height) * uint64_t(ChunkyBytesPerPixel(depth));
    return 0;
}
// Bytes of one frame in a file without PROF: only files without deltas
// have it; 0 when the frames have no fixed size.
inline constexpr uint64_t StoredFrameSize(int32_t width, int32_t height, int32_t depth, int32_t frameMode,
                                          int32_t flags) {
    if (IsDelta(flags)) return 0;
    uint64_t size = ImageBytes(width, height, depth, frameMode);
    if ((flags & YAFA_FLAG_FRAME_PALETTE) != 0) size += uint64_t(PaletteBlockSize(ColorCount(depth, flags)));
    return size;
}
// Whether frames can be found without a PROF table: no deltas, modes 0 and 4.
inline constexpr bool HasFixedFrames(int32_t flags, int32_t frameMode) {
    return !IsDelta(flags) && (frameMode == YAFA_MODE_PLANAR || frameMode == YAFA_MODE_CHUNKY);
}

// Where frame lies, counted from the first byte of BODY data: from the PROF
// table's entries when there is one (entry i is the end of frame i), else
// at multiples of the stored frame size. A table that does not grow gives
// the frame no bytes.
struct FrameSpan {
    uint64_t start = 0;
    uint64_t size = 0;
};
inline constexpr FrameSpan FrameLocation(const uint32_t* frameEnds, uint64_t storedFrameSize, int32_t frame) {
    if (frameEnds == nullptr) return {storedFrameSize * uint64_t(frame), storedFrameSize};
    const uint64_t start = frame == 0 ? 0 : frameEnds[frame - 1];
    const uint64_t end = frameEnds[frame];
    return {start, end > start ? end - start : 0};
}

}  // namespace yafa

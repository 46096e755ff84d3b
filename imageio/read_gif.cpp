// Animated GIF frames through giflib, read record by record from memory and
// composed into whole pictures on one canvas (two while a frame's disposal
// asks for the picture before it back), so that memory follows the frames
// made, never the images' own sizes.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imageio/image_readers.h"

namespace yafa::imageio {
namespace {

// giflib's error codes in plain words.
std::string Why(int code) {
    switch (code) {
        case D_GIF_ERR_READ_FAILED:
        case D_GIF_ERR_EOF_TOO_SOON: return "the file ends early";
        case D_GIF_ERR_NOT_GIF_FILE: return "it does not start as a GIF file does";
        case D_GIF_ERR_NO_SCRN_DSCR: return "its screen size or colours are missing or cut short";
        case D_GIF_ERR_NO_IMAG_DSCR: return "an image has no size";
        case D_GIF_ERR_NO_COLOR_MAP: return "an image has no colour table";
        case D_GIF_ERR_WRONG_RECORD: return "it holds a part no GIF file has";
        case D_GIF_ERR_DATA_TOO_BIG: return "an image holds more pixels than its size";
        case D_GIF_ERR_NOT_ENOUGH_MEM: return "out of memory";
        case D_GIF_ERR_IMAGE_DEFECT: return "an image's compressed pixels are damaged";
        default: return "it is damaged (code " + std::to_string(code) + ")";
    }
}

struct MemoryReader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* into, int wanted) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const size_t n = std::min(size_t(std::max(wanted, 0)), reader->bytes.size() - reader->at);
    std::memcpy(into, reader->bytes.data() + reader->at, n);
    reader->at += n;
    return int(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Gif = std::unique_ptr<GifFileType, GifCloser>;

Gif Open(const std::string& name, MemoryReader& reader) {
    int code = 0;
    Gif gif(DGifOpen(&reader, ReadFromMemory, &code));
    if (!gif) throw InputRefused("cannot read " + name + ": " + Why(code));
    const std::string problem = SizeProblem(name, uint64_t(std::max(gif->SWidth, 0)), uint64_t(std::max(gif->SHeight, 0)));
    if (!problem.empty()) throw InputRefused(problem);
    if (gif->SWidth <= 0 || gif->SHeight <= 0) {
        throw InputRefused(name + " has a screen of " + std::to_string(gif->SWidth) + " x " + std::to_string(gif->SHeight) + " pixels");
    }
    return gif;
}

// Passes over the rest of an image's compressed pixels; false where the file ends.
bool SkipCode(GifFileType* gif) {
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) return false;
    while (block != nullptr) {
        if (DGifGetCodeNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

// The graphic control of the next image, from its extension; other
// extensions are passed over. False where the file ends.
bool ReadExtension(GifFileType* gif, GraphicsControlBlock& gcb) {
    int function = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &function, &block) != GIF_OK) return false;
    if (function == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        DGifExtensionToGCB(block[0], block + 1, &gcb);
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

GraphicsControlBlock NoControl() {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    return gcb;
}

// The screen as the frames leave it, and which of its pixels no image has
// covered (they show the background).
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> covered;
    size_t uncovered = 0;

    void Clear(int x0, int y0, int x1, int y1, const uint8_t* background) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const size_t at = size_t(y) * size_t(width) + size_t(x);
                std::memcpy(&rgb[at * 3], background, 3);
                uncovered += covered[at];
                covered[at] = 0;
            }
        }
    }
};

// Row y of an interlaced image comes as row `line` of the data: passes of
// every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
int InterlacedRow(int line, int height) {
    const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int rows = height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
        if (line < rows) return starts[pass] + line * steps[pass];
        line -= rows;
    }
    return height;
}

// Draws the image now described in gif->Image over the canvas, row by row;
// false when its pixels end early or are damaged.
bool DrawImage(GifFileType* gif, const GraphicsControlBlock& gcb, Canvas& canvas) {
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0) return SkipCode(gif);
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    std::vector<GifPixelType> row(size_t(d.Width));
    const int x0 = std::max(d.Left, 0), x1 = std::min(d.Left + d.Width, canvas.width);
    for (int line = 0; line < d.Height; ++line) {
        if (DGifGetLine(gif, row.data(), d.Width) != GIF_OK) return false;
        const int y = d.Top + (d.Interlace ? InterlacedRow(line, d.Height) : line);
        if (y < 0 || y >= canvas.height) continue;
        for (int x = x0; x < x1; ++x) {
            const int index = row[size_t(x - d.Left)];
            if (index == gcb.TransparentColor) continue;
            const GifColorType c =
                map != nullptr && index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
            const size_t at = size_t(y) * size_t(canvas.width) + size_t(x);
            canvas.rgb[at * 3] = c.Red;
            canvas.rgb[at * 3 + 1] = c.Green;
            canvas.rgb[at * 3 + 2] = c.Blue;
            canvas.uncovered -= 1 - canvas.covered[at];
            canvas.covered[at] = 1;
        }
    }
    return true;
}

int64_t DelayMs(const GraphicsControlBlock& gcb, const ReadSettings& settings) {
    // Browsers play delays of 0 and 1 hundredths at 100 ms, and GIFs are made for them.
    if (!settings.exactGifDelays && gcb.DelayTime <= 1) return 100;
    return int64_t(gcb.DelayTime) * 10;
}

}  // namespace

InputShape ProbeGif(const std::string& name, std::span<const uint8_t> bytes) {
    MemoryReader reader{bytes};
    const Gif gif = Open(name, reader);
    InputShape shape;
    shape.width = uint64_t(gif->SWidth);
    shape.height = uint64_t(gif->SHeight);
    GraphicsControlBlock gcb = NoControl();
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK || type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), gcb)) break;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK || !SkipCode(gif.get())) break;
            ++shape.frames;
            const GifImageDesc& d = gif->Image;
            shape.decodedPixels += std::max(uint64_t(std::max(d.Width, 0)) * uint64_t(std::max(d.Height, 0)),
                                            shape.width * shape.height);
        }
    }
    return shape;
}

void ReadGif(const std::string& name, std::span<const uint8_t> bytes, const ReadSettings& settings,
             std::vector<InputFrame>& out, ReadNotes& notes) {
    MemoryReader reader{bytes};
    const Gif gif = Open(name, reader);
    Canvas canvas;
    canvas.width = gif->SWidth;
    canvas.height = gif->SHeight;
    const size_t pixels = size_t(canvas.width) * size_t(canvas.height);
    canvas.rgb.resize(pixels * 3);
    canvas.covered.assign(pixels, 0);
    for (size_t i = 0; i < pixels; ++i) std::memcpy(&canvas.rgb[i * 3], settings.background, 3);
    canvas.uncovered = pixels;

    const size_t first = out.size();
    GraphicsControlBlock gcb = NoControl();
    std::string lost;
    int firstCs = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) {
            lost = Why(gif->Error);
            break;
        }
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), gcb)) {
                lost = Why(gif->Error);
                break;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK) {
            lost = Why(gif->Error);
            break;
        }
        const GifImageDesc d = gif->Image;
        // Disposal to the previous picture needs it kept; no other does.
        const bool restore = gcb.DisposalMode == DISPOSE_PREVIOUS;
        Canvas before;
        if (restore) before = canvas;
        if (!DrawImage(gif.get(), gcb, canvas)) {
            lost = Why(gif->Error);
            break;
        }
        const size_t n = out.size() - first;
        InputFrame frame;
        frame.image.width = canvas.width;
        frame.image.height = canvas.height;
        frame.image.rgb = canvas.rgb;
        frame.delayMs = DelayMs(gcb, settings);
        frame.origin = name + " frame " + std::to_string(n);
        out.push_back(std::move(frame));
        notes.flattened = notes.flattened || canvas.uncovered > 0;
        if (restore) {
            canvas = std::move(before);
        } else if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            canvas.Clear(std::max(d.Left, 0), std::max(d.Top, 0), std::min(d.Left + d.Width, canvas.width),
                         std::min(d.Top + d.Height, canvas.height), settings.background);
        }
        if (n == 0) firstCs = gcb.DelayTime;
        gcb = NoControl();
    }
    const size_t made = out.size() - first;
    // A still picture (one image, no delay) has no delay of its own.
    if (made == 1 && firstCs == 0) out[first].delayMs = kNoDelay;
    if (!lost.empty()) {
        notes.damage.push_back(made == 0 ? name + " holds no whole frame (" + lost + ")"
                                         : name + " is cut short or damaged after frame " + std::to_string(made - 1) +
                                               " (" + lost + "): the frames after it are lost");
    }
}

}  // namespace yafa::imageio

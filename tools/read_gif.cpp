// Animated GIF frames through giflib, composed into whole pictures.
#include <gif_lib.h>

#include <algorithm>
#include <memory>

#include "tools/create_input.h"

namespace yafa::tool {
namespace {

std::string Why(int code) {
    // giflib returns null for a code it has no text for; the number is shown instead.
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

}  // namespace

// Each GIF image may cover only part of the screen, so the images are drawn one after another on a
// canvas and a full copy is stored per image. Frames are appended to out as they are finished, so
// those before a failing image stay there.
bool ReadGif(const std::string& path, std::vector<InputFrame>& out, std::string& error) {
    int code = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileName(path.c_str(), &code));
    if (!gif) {
        error = "cannot read " + path + " (" + Why(code) + ")";
        return false;
    }
    // Before the images are read: each may be as large as the screen.
    error = SizeProblem(path, uint64_t(gif->SWidth), uint64_t(gif->SHeight));
    if (!error.empty()) return false;
    if (DGifSlurp(gif.get()) != GIF_OK) {
        error = "cannot read " + path + " (" + Why(gif->Error) + ")";
        return false;
    }
    const int width = gif->SWidth, height = gif->SHeight;
    if (gif->ImageCount == 0 || width <= 0 || height <= 0) {
        error = path + " holds no picture";
        return false;
    }

    // Starts black and is carried from one image to the next.
    std::vector<uint8_t> canvas(size_t(width) * size_t(height) * 3, 0);
    for (int n = 0; n < gif->ImageCount; ++n) {
        const SavedImage& image = gif->SavedImages[n];
        GraphicsControlBlock gcb{};
        // What an image without a graphics control extension gets: no transparent index, no
        // disposal and a delay of 0.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        DGifSavedExtensionToGCB(gif.get(), n, &gcb);
        const GifImageDesc& d = image.ImageDesc;
        // An image's own colour table takes precedence over the table shared by the file.
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (map == nullptr) {
            error = path + ": image " + std::to_string(n) + " has no colour table";
            return false;
        }
        // Saved before drawing, because an image with DISPOSE_PREVIOUS has to be undone after it
        // has been shown.
        const std::vector<uint8_t> before = canvas;
        // The part of the image that lies on the canvas.
        const int x0 = std::max(d.Left, 0), y0 = std::max(d.Top, 0);
        // On a canvas 100 wide, an image at Left 90 with Width 20 is drawn in columns 90 to 99
        // only.
        const int x1 = std::min(d.Left + d.Width, width), y1 = std::min(d.Top + d.Height, height);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // The raster is addressed from the image's own corner and with its full width,
                // even when part of it is cut off. With Left 90 and Width 20, column 95 of the
                // image's second row is at 1 * 20 + 5 = 25.
                const int index = image.RasterBits[size_t(y - d.Top) * size_t(d.Width) + size_t(x - d.Left)];
                // A transparent pixel leaves what earlier images put on the canvas.
                if (index == gcb.TransparentColor) continue;
                // An index beyond the end of the colour table is drawn black, not read from
                // outside the table.
                const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
                uint8_t* p = &canvas[(size_t(y) * size_t(width) + size_t(x)) * 3];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        }
        InputFrame frame;
        frame.image.width = width;
        frame.image.height = height;
        // Copied before the disposal below, which must change only what the next image is drawn
        // over.
        frame.image.rgb = canvas;
        // GIF counts delays in hundredths of a second: 7 becomes 70 ms.
        frame.delayMs = int64_t(gcb.DelayTime) * 10;
        frame.origin = path + " frame " + std::to_string(n);
        out.push_back(std::move(frame));
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = y0; y < y1; ++y) {
                std::fill_n(&canvas[(size_t(y) * size_t(width) + size_t(x0)) * 3], size_t(x1 - x0) * 3, uint8_t{0});
            }
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
    // A still picture has no delay of its own.
    if (gif->ImageCount == 1 && out.back().delayMs == 0) out.back().delayMs = kNoDelay;
    return true;
}

}  // namespace yafa::tool

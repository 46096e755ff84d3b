// The colours of an animation as the plug-in will show them: palette
// indices (one palette, or one per frame), HAM6 or HAM8 codes, or 15- and
// 24-bit colour, chosen from the frames' own colours or reduced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encode/rgb_image.h"

namespace yafa::encode {

enum class ColourKind { Auto, Palette, Ham6, Ham8, Rgb15, Rgb24 };

struct ColourRequest {
    ColourKind kind = ColourKind::Auto;
    int maxColors = 256;    // Palette: at most this many colours, 2..256
    bool dither = false;    // when colours are quantised, and HAM
    bool exact = false;     // refuse rather than change a colour
    int effort = 5;         // HAM: 1..9
    // Auto for frames of more than 256 colours: keep this kind (a YAFA
    // source's own) instead of quantising; Auto for none.
    ColourKind sourceKind = ColourKind::Auto;
    unsigned threads = 0;  // threads that quantise and encode HAM frames, 0: one per core
    // HAM: called as frames are encoded, from one thread at a time.
    std::function<void(size_t done, size_t total)> progress;
};

struct EncodedFrame {
    std::vector<uint8_t> values;    // the pixels as the plug-in reads them: 1, 2 (15-bit) or 3 (24-bit) bytes each
    std::vector<uint32_t> palette;  // with frame palettes: this frame's colours
    RgbImage shown;                 // what the plug-in shows for the frame
};

struct EncodedAnimation {
    int width = 0, height = 0;
    ColourKind kind = ColourKind::Palette;  // never Auto
    int depth = 0;                          // bitplanes or bits per pixel: 1..8, 15, 24
    bool framePalettes = false;
    // DRGB: the one palette, or HAM's base colours; with frame palettes none,
    // or the entries that the frames' blocks do not replace.
    std::vector<uint32_t> palette;
    std::vector<EncodedFrame> frames;
    bool reduced = false;  // some pixel is shown in another colour than the source's
    int colors = 0;        // palette entries in use (the most of any frame)
};

// Bits that hold n values, at least 1.
int DepthFor(int n);

// All frames have the same size. Nothing, with error set, when the request
// cannot be met (--exact with colours to reduce, the quantiser failing).
std::optional<EncodedAnimation> EncodeColours(std::span<const RgbImage> frames, const ColourRequest& request,
                                              std::string& error);

// PSNR of the shown frames against the source, over all of them together.
double AnimationPsnr(std::span<const RgbImage> source, const EncodedAnimation& encoded);

}  // namespace yafa::encode

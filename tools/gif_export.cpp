// yafa export FILE -o OUT.gif: an animated GIF. Frames of at most 256 colours
// keep them exactly; others go through the quantiser. After the first frame
// only the rectangle that changed is stored, drawn over the frame before.
#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "tools/animated_export.h"
#include "tools/quantize.h"

namespace yafa::tool {
namespace {

constexpr int64_t kCentisecond = 10;
constexpr int64_t kLongestDelay = 65535;  // what one frame's 16-bit delay field holds

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Where current differs from previous; empty when nothing does.
Rect ChangedRect(const uint32_t* previous, const uint32_t* current, int width, int height) {
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint32_t* a = previous + size_t(y) * size_t(width);
        const uint32_t* b = current + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            if (a[x] != b[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    if (right < 0) return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

struct ColorMapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using ColorMap = std::unique_ptr<ColorMapObject, ColorMapDeleter>;

// A GIF colour table holds a power of two entries, at least two.
ColorMap MakeColorMap(const std::vector<uint32_t>& colors) {
    int size = 2;
    while (size < int(colors.size())) size *= 2;
    std::vector<GifColorType> entries(size_t(size), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colors.size(); ++i) {
        entries[i] = GifColorType{uint8_t(colors[i] >> 16), uint8_t(colors[i] >> 8), uint8_t(colors[i])};
    }
    return ColorMap(GifMakeMapObject(size, entries.data()));
}

class GifWriter {
public:
    GifWriter(const Animation& anim, const Options& options, OutputFile& out)
        : anim_(anim), options_(options), out_(out) {}
    ~GifWriter() {
        if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
    }
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    bool Add(const TimedFrame& frame, std::string& error);
    bool Close(std::string& error);

private:
    bool Start(const std::vector<uint32_t>& colors, std::string& error);
    bool PutImage(const Rect& r, const std::vector<uint8_t>& indices, const ColorMapObject* local, int64_t delay,
                  bool transparent, std::string& error);
    bool Failed(const std::string& what, std::string& error) const;

    const Animation& anim_;
    const Options& options_;
    OutputFile& out_;
    GifFileType* gif_ = nullptr;
    std::vector<uint32_t> shown_;  // the last frame written, as the source had it
    std::unordered_map<uint32_t, uint8_t> global_;
};

bool GifWriter::Failed(const std::string& what, std::string& error) const {
    error = "cannot write " + options_.output + ": " + what +
            (gif_ != nullptr ? std::string(" (") + GifErrorString(gif_->Error) + ")" : "");
    return false;
}

// The screen, its global colour table (the first frame's) and the loop count.
bool GifWriter::Start(const std::vector<uint32_t>& colors, std::string& error) {
    int code = 0;
    // giflib closes the descriptor it is given; the output keeps its own.
    const int fd = dup(out_.fd());
    if (fd < 0) {
        error = "cannot write " + options_.output + ": " + std::strerror(errno);
        return false;
    }
    gif_ = EGifOpenFileHandle(fd, &code);
    if (gif_ == nullptr) {
        close(fd);
        error = "cannot create " + options_.output + " (" + GifErrorString(code) + ")";
        return false;
    }
    EGifSetGifVersion(gif_, true);
    const ColorMap map = MakeColorMap(colors);
    if (!map || EGifPutScreenDesc(gif_, anim_.width, anim_.height, 8, 0, map.get()) != GIF_OK) {
        return Failed("screen", error);
    }
    for (size_t i = 0; i < colors.size(); ++i) global_.emplace(colors[i], uint8_t(i));
    // Played once: no loop block. N times: N - 1 repeats after the first play.
    if (options_.loop != 1) {
        const int repeats = options_.loop == 0 ? 0 : options_.loop - 1;
        const uint8_t loop[3] = {1, uint8_t(repeats), uint8_t(repeats >> 8)};
        if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
            EGifPutExtensionBlock(gif_, 3, loop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK) {
            return Failed("loop count", error);
        }
    }
    return true;
}

bool GifWriter::PutImage(const Rect& r, const std::vector<uint8_t>& indices, const ColorMapObject* local, int64_t delay,
                         bool transparent, std::string& error) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = int(std::min(delay, kLongestDelay));
    gcb.TransparentColor = transparent ? 0 : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    const size_t extLen = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(extLen), ext) != GIF_OK ||
        EGifPutImageDesc(gif_, r.left, r.top, r.width, r.height, false, local) != GIF_OK) {
        return Failed("frame header", error);
    }
    std::vector<GifPixelType> row(size_t(r.width));
    for (int y = 0; y < r.height; ++y) {
        std::copy_n(indices.begin() + ptrdiff_t(y) * r.width, r.width, row.begin());
        if (EGifPutLine(gif_, row.data(), r.width) != GIF_OK) return Failed("pixels", error);
    }
    // A delay beyond one frame's field goes on in transparent 1 x 1 frames.
    if (delay > kLongestDelay) {
        return PutImage(Rect{0, 0, 1, 1}, {0}, nullptr, delay - kLongestDelay, true, error);
    }
    return true;
}

bool GifWriter::Add(const TimedFrame& frame, std::string& error) {
    const size_t pixels = size_t(anim_.width) * size_t(anim_.height);
    const Rect r = shown_.empty() ? Rect{0, 0, anim_.width, anim_.height}
                                  : ChangedRect(shown_.data(), frame.rgb, anim_.width, anim_.height);
    shown_.assign(frame.rgb, frame.rgb + pixels);
    if (r.width == 0) return PutImage(Rect{0, 0, 1, 1}, {0}, nullptr, frame.duration, true, error);

    std::vector<uint32_t> crop;
    crop.reserve(size_t(r.width) * size_t(r.height));
    for (int y = r.top; y < r.top + r.height; ++y) {
        const uint32_t* row = frame.rgb + size_t(y) * size_t(anim_.width);
        crop.insert(crop.end(), row + r.left, row + r.left + r.width);
    }
    // The rectangle's own colours, in order of appearance, while they fit.
    std::unordered_map<uint32_t, uint8_t> own;
    std::vector<uint32_t> colors;
    for (uint32_t c : crop) {
        if (own.count(c) != 0) continue;
        if (colors.size() == 256) {
            colors.clear();
            break;
        }
        own.emplace(c, uint8_t(colors.size()));
        colors.push_back(c);
    }
    Quantized q;
    if (colors.empty()) {
        if (!Quantize(crop, r.width, r.height, options_.dither, q, error)) return false;
    } else {
        q.palette = colors;
        q.indices.reserve(crop.size());
        for (uint32_t c : crop) q.indices.push_back(own[c]);
    }
    if (gif_ == nullptr) {
        if (!Start(q.palette, error)) return false;
        return PutImage(r, q.indices, nullptr, frame.duration, false, error);
    }
    const bool inGlobal =
        !colors.empty() && std::all_of(colors.begin(), colors.end(), [&](uint32_t c) { return global_.count(c) != 0; });
    if (inGlobal) {
        for (size_t i = 0; i < crop.size(); ++i) q.indices[i] = global_[crop[i]];
        return PutImage(r, q.indices, nullptr, frame.duration, false, error);
    }
    const ColorMap local = MakeColorMap(q.palette);
    if (!local) return Failed("colour table", error);
    return PutImage(r, q.indices, local.get(), frame.duration, false, error);
}

bool GifWriter::Close(std::string& error) {
    int code = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    errno = 0;
    if (EGifCloseFile(gif, &code) != GIF_OK) {
        // The system's reason when the last write or the close failed.
        error = "cannot write " + options_.output + ": " + (errno != 0 ? std::strerror(errno) : GifErrorString(code));
        return false;
    }
    return true;
}

}  // namespace

void ExportGif(Animation& anim, const std::vector<int32_t>& frames, const Options& options, OutputFile& out) {
    if (anim.width > 65535 || anim.height > 65535) Fail(options.file + " is too large for GIF");
    GifWriter writer(anim, options, out);
    FeedFrames(anim, frames, kCentisecond,
               [&](const TimedFrame& frame, std::string& error) { return writer.Add(frame, error); });
    std::string error;
    if (!writer.Close(error)) Fail(error);
}

}  // namespace yafa::tool

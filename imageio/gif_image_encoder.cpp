#include "imageio/gif_image_encoder.h"

#include <algorithm>
#include <optional>

#include "imageio/gif_candidates.h"
#include "imageio/gif_indexed_image.h"

namespace yafa::imageio {
namespace {

// GIF data in memory, through giflib's own writer.
int AppendBytes(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

// giflib keeps a copy of the last local table and drops it unfreed when the
// next image comes without one.
void DropLocalTable(GifFileType* gif) {
    if (gif->Image.ColorMap != nullptr) {
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
}

bool PutImage(GifFileType* gif, const Rect& r, const IndexedImage& s, int64_t delay) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = int(std::min(delay, kLongestGifDelay));
    gcb.TransparentColor = s.transparent;
    GifByteType ext[4];
    const size_t extLen = EGifGCBToExtension(&gcb, ext);
    const ColorMap local = s.local.empty() ? nullptr : MakeColorMap(s.local);
    if (local == nullptr) DropLocalTable(gif);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(extLen), ext) != GIF_OK ||
        EGifPutImageDesc(gif, r.left, r.top, r.width, r.height, false, local.get()) != GIF_OK) {
        return false;
    }
    std::vector<GifPixelType> row(size_t(r.width));
    for (int y = 0; y < r.height; ++y) {
        std::copy_n(s.pixels.begin() + ptrdiff_t(y) * r.width, r.width, row.begin());
        if (EGifPutLine(gif, row.data(), r.width) != GIF_OK) return false;
    }
    if (delay > kLongestGifDelay) {
        return PutImage(gif, Rect{0, 0, 1, 1}, IndexedImage{{0}, 0, {}}, delay - kLongestGifDelay);
    }
    return true;
}

// One image (and the 1 x 1 frames a long delay needs) compressed on its own:
// written as the only frame of a file in memory whose screen has the global
// table, then cut out of it.
EncodedImage EncodeImage(const Rect& r, const IndexedImage& s, int64_t delay, const GlobalTable& global, int width,
                         int height) {
    EncodedImage out;
    int code = 0;
    GifFileType* gif = EGifOpen(&out.bytes, AppendBytes, &code);
    if (gif == nullptr) {
        out.error = std::string("GIF encoder: ") + GifErrorString(code);
        return out;
    }
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, global.map.get()) == GIF_OK;
    const size_t header = out.bytes.size();
    ok = ok && PutImage(gif, r, s, delay);
    if (!ok) out.error = std::string("GIF encoder: ") + GifErrorString(gif->Error);
    ok = EGifCloseFile(gif, &code) == GIF_OK && ok;
    if (!ok && out.error.empty()) out.error = std::string("GIF encoder: ") + GifErrorString(code);
    if (ok) {
        // Less the file's header and its trailer byte.
        out.bytes.erase(out.bytes.begin(), out.bytes.begin() + ptrdiff_t(header));
        out.bytes.pop_back();
    }
    return out;
}

}  // namespace

EncodedImage EncodeChange(const PlannedChange& c, const GlobalTable& global, int width, int height) {
    if (!c.error.empty()) return EncodedImage{{}, c.error};
    std::optional<EncodedImage> best;
    for (const Candidate& values : CandidatesWorthTrying(c)) {
        for (const std::optional<IndexedImage>& s : {InGlobalTable(values, c, global), InLocalTable(values, c)}) {
            if (!s) continue;
            EncodedImage e = EncodeImage(c.rect, *s, c.duration, global, width, height);
            if (!e.error.empty()) return e;
            if (!best || e.bytes.size() < best->bytes.size()) best = std::move(e);
        }
    }
    if (!best) return EncodedImage{{}, "GIF encoder: no colour table holds a frame"};
    return std::move(*best);
}

}  // namespace yafa::imageio

/*
 * Opens an animation through the reading side compiled into the tool and passes its decoded
 * frames, in order, to a callback. The host is set up before the file is opened, and the header
 * fields are filled before the first callback, which may rely on them. ReadStoredFrames runs the
 * same walk with a callback that keeps copies.
 */
#include "tools/stored_frames.h"

#include <algorithm>
#include <memory>
#include <span>

#include "container/yafa_anim.h"
#include "decode/decode_frame.h"
#include "host/file_host.h"
#include "yafa/zvp.h"

namespace yafa::tool {

bool VisitStoredFrames(const std::string& path, StoredFrames& out, const StoredFrameVisitor& visit,
                       std::string& error) {
    // The reading side compiled into the tool keeps its host table as the
    // plug-in does, so the host lives as long as the tool.
    static host::FileHost files(10);
    PluginInfo info{};
    info.hostVersion = 10;
    InitPlugin(&info, files.services());
    OpenAnimControl control{};
    const std::unique_ptr<YafaAnim, void (*)(YafaAnim*)> anim(OpenAnim(path.c_str(), &control), &CloseAnim);
    if (!anim) {
        error = "cannot open " + path;
        return false;
    }
    // Cleared only once the file is open, so a failed open leaves out as it was.
    out = StoredFrames{};
    out.width = anim->width;
    out.height = anim->height;
    out.frameCount = anim->frameCount;
    out.depth = anim->depth;
    out.frameMode = anim->frameMode;
    out.flags = anim->flags;
    out.colorCount = anim->colorCount;
    out.valueBytes = IsChunkyMode(*anim) ? size_t(ChunkyBytesPerPixel(anim->depth)) : 1;
    const size_t bytes = size_t(anim->width) * size_t(anim->height) * out.valueBytes;
    std::array<uint32_t, 256> palette{};
    for (int32_t i = 0; i < anim->frameCount; ++i) {
        std::span<const uint8_t> values;
        if (!DecodeFrameValues(*anim, i, true, values) || values.size() < bytes) {
            error = "frame " + std::to_string(i) + " of " + path + " could not be decoded";
            return false;
        }
        // Taken after the decode, which may change the palette; the array is reused, so a visitor
        // copies what it keeps.
        std::copy_n(anim->palette, palette.size(), palette.begin());
        if (!visit(size_t(i), values.first(bytes), palette, error)) return false;
    }
    return true;
}

bool ReadStoredFrames(const std::string& path, StoredFrames& out, std::string& error) {
    return VisitStoredFrames(
        path, out,
        [&out](size_t, std::span<const uint8_t> values, const std::array<uint32_t, 256>& palette, std::string&) {
            out.values.emplace_back(values.begin(), values.end());
            // The first palette is kept in every case, so PaletteOf has an entry once a frame is
            // read.
            if (out.palettes.empty() || out.framePalettes()) out.palettes.push_back(palette);
            return true;
        },
        error);
}

}  // namespace yafa::tool

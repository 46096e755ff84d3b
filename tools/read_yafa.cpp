// YAFA frames as the plug-in decodes them, for converting and repacking.
#include "diagnose/frame_failure.h"
#include "format/yafa_format.h"
#include "tools/create_input.h"
#include "tools/plugin_session.h"

namespace yafa::tool {
namespace {

// The HAM flag is tested before the depth, because a HAM file of depth 8 would otherwise pass for
// a palette one. With the flag set, any depth but 8 gives Ham6.
encode::ColourKind KindOf(const diagnose::Inspection& look) {
    if (look.flags & YAFA_FLAG_HAM) return look.depth == 8 ? encode::ColourKind::Ham8 : encode::ColourKind::Ham6;
    if (look.depth == 15) return encode::ColourKind::Rgb15;
    if (look.depth == 24) return encode::ColourKind::Rgb24;
    return encode::ColourKind::Palette;
}

}  // namespace

// Opens without asking for indices, so palette and HAM files also arrive as 32-bit colour, while
// kind records how the source stored them. Frames are appended to out; when one fails, those
// before it stay there.
bool ReadYafa(const std::string& pluginPath, const std::string& path, std::vector<InputFrame>& out,
              encode::ColourKind& kind, std::string& error) {
    Animation anim;
    if (!anim.Open(pluginPath, path, false, error)) return false;
    // Checked before the size_t conversions below, where a negative size would turn into a huge
    // one.
    if (anim.width <= 0 || anim.height <= 0 || anim.frameCount <= 0) {
        error = path + " has no pixels (" + std::to_string(anim.width) + " x " + std::to_string(anim.height) + ", " +
                std::to_string(anim.frameCount) + " frames)";
        return false;
    }
    kind = KindOf(anim.inspection());
    const size_t pixels = size_t(anim.width) * size_t(anim.height);
    for (int32_t i = 0; i < anim.frameCount; ++i) {
        // Scoped to the loop body, so the plug-in's buffer is freed before the next frame is
        // loaded.
        const Frame frame = anim.Load(i);
        if (!frame) {
            error = diagnose::DescribeFrameFailure(path, anim.inspection(), {i});
            return false;
        }
        InputFrame f;
        f.image.width = anim.width;
        f.image.height = anim.height;
        f.image.rgb.resize(pixels * 3);
        for (size_t p = 0; p < pixels; ++p) {
            const uint32_t c = frame.rgb()[p];
            f.image.rgb[3 * p] = uint8_t(c >> 16);
            f.image.rgb[3 * p + 1] = uint8_t(c >> 8);
            f.image.rgb[3 * p + 2] = uint8_t(c);
        }
        f.delayMs = anim.Delay(i);
        // Frames count from 0 here, so the first one reads "<path> frame 0".
        f.origin = path + " frame " + std::to_string(i);
        out.push_back(std::move(f));
    }
    return true;
}

}  // namespace yafa::tool

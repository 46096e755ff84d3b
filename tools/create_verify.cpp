/*
 * Checks a written file in two independent ways, both giving false and a one-line reason at the
 * first failure. VerifyCreated decodes it through the plug-in and compares size, pixels and delays
 * with what the encoder meant, while PassesCheck examines the layout of the file itself.
 */
#include "tools/create_verify.h"

#include "tools/format_check.h"
#include "tools/plugin_session.h"
#include "tools/progress.h"

namespace yafa::tool {

bool VerifyCreated(const std::string& pluginPath, const std::string& path, const encode::EncodedAnimation& encoded,
                   const std::vector<int32_t>& delaysMs, std::string& error) {
    Animation anim;
    // Opened without palette images, because the comparison below reads colours through
    // frame.rgb().
    if (!anim.Open(pluginPath, path, false, error)) {
        error = "the written file does not open in the plug-in: " + error;
        return false;
    }
    // Has to precede the loop, which indexes encoded.frames by the plug-in's frame count and the
    // decoded pixels by the encoder's picture size. delaysMs must hold as many entries as there
    // are frames.
    if (anim.frameCount != int32_t(encoded.frames.size()) || anim.width != encoded.width ||
        anim.height != encoded.height) {
        error = "the written file reads back as " + std::to_string(anim.width) + " x " + std::to_string(anim.height) +
                " with " + std::to_string(anim.frameCount) + " frames";
        return false;
    }
    Progress progress("verifying", anim.frameCount);
    for (int32_t i = 0; i < anim.frameCount; ++i) {
        const Frame frame = anim.Load(i);
        if (!frame) {
            error = "frame " + std::to_string(i) + " of the written file does not decode";
            return false;
        }
        const encode::RgbImage& want = encoded.frames[size_t(i)].shown;
        for (size_t p = 0; p * 3 < want.rgb.size(); ++p) {
            // Three bytes become one 0xRRGGBB value: 0x12, 0x34, 0x56 give 0x123456. The top byte
            // is zero and takes part in the comparison.
            const uint32_t c = uint32_t(want.rgb[3 * p]) << 16 | uint32_t(want.rgb[3 * p + 1]) << 8 | want.rgb[3 * p + 2];
            if (frame.rgb()[p] != c) {
                // Pixels run row by row: at width 4, p = 5 is (1, 1).
                error = "frame " + std::to_string(i) + " of the written file decodes differently at pixel (" +
                        std::to_string(p % size_t(want.width)) + ", " + std::to_string(p / size_t(want.width)) + ")";
                return false;
            }
        }
        if (anim.Delay(i) != delaysMs[size_t(i)]) {
            error = "frame " + std::to_string(i) + " of the written file reports " + std::to_string(anim.Delay(i)) +
                    " ms instead of " + std::to_string(delaysMs[size_t(i)]);
            return false;
        }
        progress.Step(i + 1);
    }
    return true;
}

bool PassesCheck(const std::string& path, std::string& error) {
    const CheckResult result = CheckFile(path);
    if (!result.departs()) return true;
    // Relies on departs() being true only when there is a finding. With three findings, the
    // message quotes the first and adds "; 2 more".
    const Finding& first = result.findings.front();
    error = "the written file does not keep to the layout (byte " + std::to_string(first.offset) + ": " + first.text +
            (result.findings.size() > 1 ? "; " + std::to_string(result.findings.size() - 1) + " more" : "") + ")";
    return false;
}

}  // namespace yafa::tool

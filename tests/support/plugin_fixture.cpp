/*
 * Runs the plug-in's entry points against a MemoryHost, which is handed over by InitPlugin in the
 * constructor. Open records each handle, and the destructor closes those still open while the host
 * member is alive. The load methods copy the pixels out and free the plug-in's buffer before they
 * return.
 */
#include "support/plugin_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace yafa::test {

PluginFixture::PluginFixture(int32_t hostVersion) : host(hostVersion) {
    PluginInfo info{};
    info.hostVersion = hostVersion;
    InitPlugin(&info, host.services());
}

PluginFixture::~PluginFixture() {
    for (YafaAnim* anim : open_) CloseAnim(anim);
}

YafaAnim* PluginFixture::Open(const Bytes& file, int32_t requestFlags, OpenAnimControl* control) {
    // A new number for each call, so no file replaces the bytes of one still open.
    const std::string name = "file" + std::to_string(files_++) + ".yafa";
    host.AddFile(name, file);
    OpenAnimControl local{};
    OpenAnimControl& c = control ? *control : local;
    // Overwrites any requestFlags the caller put in its own control.
    c.requestFlags = requestFlags;
    YafaAnim* anim = OpenAnim(name.c_str(), &c);
    if (anim) open_.push_back(anim);
    return anim;
}

void PluginFixture::Close(YafaAnim* anim) {
    // Forgotten before it is closed, or the destructor would close it a second time.
    open_.erase(std::remove(open_.begin(), open_.end(), anim), open_.end());
    CloseAnim(anim);
}

std::vector<uint32_t> PluginFixture::LoadRgb(YafaAnim* anim, int32_t frame) {
    LoadFrameControl control{};
    void* pixels = LoadFrame(anim, frame, &control);
    if (pixels == nullptr) return {};
    std::vector<uint32_t> out(size_t(anim->width) * size_t(anim->height));
    if (!out.empty()) std::memcpy(out.data(), pixels, out.size() * 4);
    FreeFrame(pixels);
    return out;
}

std::vector<uint8_t> PluginFixture::LoadIndices(YafaAnim* anim, int32_t frame, const uint32_t** palette) {
    LoadFrameControl control{};
    control.requestFlags = REQUEST_PALETTE_INDICES;
    void* pixels = LoadFrame(anim, frame, &control);
    if (pixels == nullptr) return {};
    // Passed on as the plug-in's pointer, not copied; a failed load leaves the caller's variable
    // untouched.
    if (palette) *palette = control.palette;
    std::vector<uint8_t> out(size_t(anim->width) * size_t(anim->height));
    if (!out.empty()) std::memcpy(out.data(), pixels, out.size());
    FreeFrame(pixels);
    return out;
}

std::vector<uint32_t> Expand(const std::vector<uint8_t>& indices, const std::vector<uint32_t>& palette) {
    std::vector<uint32_t> out;
    // An index beyond the palette becomes 0: with 16 entries, index 16 does.
    for (uint8_t v : indices) out.push_back(v < palette.size() ? palette[v] : 0);
    return out;
}

}  // namespace yafa::test

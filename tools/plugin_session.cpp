#include "tools/plugin_session.h"

#include "tools/file_probe.h"

namespace yafa::tool {

Frame& Frame::operator=(Frame&& other) noexcept {
    if (this != &other) {
        if (pixels_ != nullptr) api_->FreeFrame(pixels_);
        api_ = other.api_;
        pixels_ = other.pixels_;
        palette = other.palette;
        other.pixels_ = nullptr;
    }
    return *this;
}

Frame::~Frame() {
    if (pixels_ != nullptr) api_->FreeFrame(pixels_);
}

Animation::~Animation() {
    if (anim_ != nullptr) plugin_.api().CloseAnim(anim_);
}

bool Animation::Open(const std::string& pluginPath, const std::string& path, bool wantIndices, std::string& error,
                     bool indicesIfAny) {
    if (!plugin_.Load(pluginPath)) {
        error = plugin_.error();
        return false;
    }
    const host::PluginApi& api = plugin_.api();
    PluginInfo info{};
    info.hostVersion = 10;
    api.InitPlugin(&info, host_.services());

    OpenAnimControl control{};
    control.requestFlags = wantIndices ? REQUEST_PALETTE_INDICES : 0;
    anim_ = api.OpenAnim(path.c_str(), &control);
    if (anim_ == nullptr && wantIndices && indicesIfAny) {
        // HAM and true colour have no indices to give.
        wantIndices = false;
        control = OpenAnimControl{};
        anim_ = api.OpenAnim(path.c_str(), &control);
    }
    if (anim_ == nullptr) {
        // The plug-in only says no: the tool's own look at the file says why.
        error = OpenFailure(path, InspectFile(path, wantIndices));
        return false;
    }
    wantIndices_ = wantIndices;
    width = control.width;
    height = control.height;
    frameCount = control.frameCount;
    depth = control.depth;
    return true;
}

Frame Animation::Load(int32_t index) {
    LoadFrameControl control{};
    control.requestFlags = wantIndices_ ? REQUEST_PALETTE_INDICES : 0;
    Frame frame(&plugin_.api(), plugin_.api().LoadFrame(anim_, index, &control));
    frame.palette = control.palette;
    return frame;
}

int32_t Animation::Delay(int32_t index) const { return plugin_.api().GetFrameDelay(anim_, index); }

}  // namespace yafa::tool

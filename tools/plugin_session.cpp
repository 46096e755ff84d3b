/*
 * Loads the plug-in, opens one animation through its function table and hands out decoded frames
 * that give their pixels back when destroyed. Open must succeed before Load or Delay is called,
 * because both use the anim_ handle it sets, and Load repeats the index choice Open settled on.
 * Load notes failed frames in failed_, which DamageWarning later combines with the inspection that
 * Open kept. Standard input takes a separate path: it is gathered in a static buffer and
 * registered under a name that stands in for a file path.
 */
#include "tools/plugin_session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "diagnose/frame_failure.h"
#include "diagnose/refusal.h"
#include "tools/commands.h"
#include "tools/limits.h"
#include "tools/probe_file.h"

namespace yafa::tool {

// The pixels already held are freed first, through the table they came from. Clearing
// other.pixels_ leaves one owner, so the buffer is not freed twice.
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

// This body runs before the members are destroyed, so plugin_ still exists for CloseAnim. A Frame
// points at the table in plugin_ too, so it must be gone before its Animation.
Animation::~Animation() {
    if (anim_ != nullptr) plugin_.api().CloseAnim(anim_);
}

bool Animation::Open(const std::string& pluginPath, const std::string& path, bool wantIndices, std::string& error,
                     const Admission& admit, bool indicesIfAny) {
    path_ = path;
    // With indicesIfAny, a file without indices is no refusal.
    const bool mustHaveIndices = wantIndices && !indicesIfAny;
    look_ = InspectFile(path, mustHaveIndices);
    // A file whose inspection already names a problem skips admit and goes on to the plug-in;
    // look_ then helps word the error if opening fails.
    if (admit && look_.problem.empty()) {
        error = admit(look_);
        if (!error.empty()) return false;
    }
    std::error_code ec;
    if (!std::filesystem::exists(pluginPath, ec)) {
        error = "cannot find the plug-in " + pluginPath +
                " (yafa looks next to itself, in ../lib/yafa/ and at $YAFA_PLUGIN; or give --plugin PATH)";
        return false;
    }
    if (!plugin_.Load(pluginPath)) {
        error = plugin_.error();
        return false;
    }
    const host::PluginApi& api = plugin_.api();
    PluginInfo info{};
    info.hostVersion = 10;
    plugin_.Init(&info, host_.services());

    OpenAnimControl control{};
    control.requestFlags = wantIndices ? REQUEST_PALETTE_INDICES : 0;
    anim_ = api.OpenAnim(path.c_str(), &control);
    if (anim_ == nullptr && wantIndices && indicesIfAny) {
        // HAM and true colour have no indices to give.
        wantIndices = false;
        // A fresh control drops the index request and anything the failed call may have written.
        control = OpenAnimControl{};
        anim_ = api.OpenAnim(path.c_str(), &control);
    }
    if (anim_ == nullptr) {
        // The plug-in only says no: the tool's own look at the file says why.
        error = diagnose::OpenFailure(path, look_);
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
    if (!frame) failed_.insert(index);
    return frame;
}

int32_t Animation::Delay(int32_t index) const { return plugin_.api().GetFrameDelay(anim_, index); }

std::string Animation::FormatName() const {
    // The entry itself may be null, as may the name it returns; both give an empty string.
    const char* name = plugin_.api().GetAnimFormat != nullptr ? plugin_.api().GetAnimFormat() : nullptr;
    return name != nullptr ? name : "";
}

std::string Animation::DamageWarning(const std::vector<int32_t>& exported, const std::string& failedOutcome) const {
    return diagnose::DamageWarning(path_, look_, exported, failed_, failedOutcome);
}

std::string ServeStandardInput(uint64_t limit) {
    static std::vector<uint8_t> bytes;
    const std::string name = "standard input";
    if (bytes.empty() && isatty(STDIN_FILENO)) {
        Fail("standard input is a terminal: send an animation into it, or name the file");
    }
    uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read standard input: " + std::string(std::strerror(errno)));
        if (n == 0) break;
        // Tested before appending, so bytes never grows past limit: with a limit of 100000, 65536
        // bytes held and 34465 just read make 100001, which is refused.
        if (bytes.size() + size_t(n) > limit) {
            Fail("standard input holds more than the memory limit of " + FormatAmount(limit) +
                 "; raise it with --limit-memory, or give the file by name");
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    if (bytes.empty()) Fail("standard input is empty");
    host::FileHost::ServeFromMemory(name, bytes);
    return name;
}

CommandInput TakeInput(const std::string& file, uint64_t limit) {
    if (file != "-") return {file, 0};
    const std::string name = ServeStandardInput(limit);
    return {name, host::FileHost::MemoryFile(name)->size()};
}

}  // namespace yafa::tool

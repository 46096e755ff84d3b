#include "embed/animation.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "diagnose/refusal.h"

namespace yafa::embed {
namespace {

// The plug-in keeps the host table InitPlugin gets; it is the same table
// for every handle, so it is handed over once.
void StartPlugin() {
    static std::once_flag once;
    std::call_once(once, [] {
        PluginInfo info{};
        info.hostVersion = 10;
        InitPlugin(&info, MemorySourceServices());
    });
}

// The plug-in reads its file by the name and tag values of the control
// record; the name is only a label here. The open is OpenAnim's own, with
// the reason it gives for a refusal kept.
YafaAnim* OpenSource(const MemorySource& source, OpenAnimControl& control, OpenResult& result) {
    control.openTagValue1 = reinterpret_cast<uintptr_t>(&source);
    return OpenAnimWithCause("memory", &control, result);
}

// The plug-in says only that a frame failed; the header checks have told
// every refusal that does not depend on the frame's data already.
std::string FrameFailure(uint32_t frame) {
    return "frame " + std::to_string(frame) + " could not be decoded: damaged or unsupported frame data";
}

}  // namespace

std::unique_ptr<Animation> Animation::Open(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner,
                                           std::string& why, const std::string& name) {
    StartPlugin();
    std::unique_ptr<Animation> a(new Animation);
    a->owner_ = std::move(owner);
    a->source_.bytes = bytes;
    OpenResult result;
    a->anim_ = OpenSource(a->source_, a->control_, result);
    if (a->anim_ == nullptr) {
        why = diagnose::RefusalLine(name, result, bytes.first(std::min(bytes.size(), diagnose::kSignatureBytes)),
                                    bytes.size());
        if (why.empty()) why = "the plug-in cannot open " + name;
        return nullptr;
    }
    // HAM has no palette indices: asked for them, the plug-in refuses the
    // open and says so.
    if (a->control_.depth <= 8) {
        OpenAnimControl indices{};
        indices.requestFlags = REQUEST_PALETTE_INDICES;
        OpenResult probe;
        CloseAnim(OpenSource(a->source_, indices, probe));
        a->ham_ = probe.cause == OpenCause::kIndicesOfHam;
    }
    return a;
}

Animation::~Animation() { CloseAnim(anim_); }

uint32_t Animation::DelayMs(uint32_t frame) const {
    if (frame >= frameCount()) return 0;
    return uint32_t(std::max(GetFrameDelay(anim_, int32_t(frame)), 0));
}

uint64_t Animation::TotalMs() const {
    if (!total_) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < frameCount(); ++i) sum += DelayMs(i);
        total_ = sum;
    }
    return *total_;
}

bool Animation::InRange(uint32_t frame) {
    if (frame < frameCount()) return true;
    error_ = "frame " + std::to_string(frame) + " is past the last frame (the animation has " +
             std::to_string(frameCount()) + ")";
    return false;
}

const uint32_t* Animation::Load(uint32_t frame) {
    if (!InRange(frame)) return nullptr;
    LoadFrameControl control{};
    const auto* pixels = static_cast<const uint32_t*>(LoadFrame(anim_, int32_t(frame), &control));
    error_ = pixels == nullptr ? FrameFailure(frame) : std::string();
    return pixels;
}

const uint8_t* Animation::LoadIndices(uint32_t frame, LoadFrameControl& control) {
    if (!hasIndices()) {
        error_ = ham_ ? "a HAM animation has no palette indices"
                      : "an animation of " + std::to_string(depth()) + "-bit colour has no palette indices";
        return nullptr;
    }
    if (!InRange(frame)) return nullptr;
    control.requestFlags = REQUEST_PALETTE_INDICES;
    const auto* indices = static_cast<const uint8_t*>(LoadFrame(anim_, int32_t(frame), &control));
    error_ = indices == nullptr || control.palette == nullptr ? FrameFailure(frame) : std::string();
    return indices;
}

bool Animation::FrameIndices(uint32_t frame, uint8_t* indices, size_t stride, uint32_t* palette) {
    LoadFrameControl control{};
    const uint8_t* from = LoadIndices(frame, control);
    if (from == nullptr) return false;
    const bool ok = control.palette != nullptr;
    if (ok) {
        for (size_t y = 0; y < height(); ++y) std::memcpy(indices + y * stride, from + y * width(), width());
        std::memcpy(palette, control.palette, 256 * sizeof(uint32_t));
    }
    FreeFrame(const_cast<uint8_t*>(from));
    return ok;
}

bool Animation::FrameXrgb(uint32_t frame, uint32_t* pixels, size_t stride) {
    return Deliver(frame, [&](size_t y, const uint32_t* row) {
        std::memcpy(reinterpret_cast<uint8_t*>(pixels) + y * stride, row, size_t(width()) * 4);
    });
}

bool Animation::FrameRgba(uint32_t frame, uint8_t* rgba, size_t stride) {
    return Deliver(frame, [&](size_t y, const uint32_t* row) {
        uint8_t* out = rgba + y * stride;
        for (size_t x = 0; x < width(); ++x) {
            out[4 * x] = uint8_t(row[x] >> 16);
            out[4 * x + 1] = uint8_t(row[x] >> 8);
            out[4 * x + 2] = uint8_t(row[x]);
            out[4 * x + 3] = 255;
        }
    });
}

}  // namespace yafa::embed

// Plays an animation through the plug-in's entry points, frame by frame,
// without allocating on the test side, so that heap counts stay exact.
#pragma once

#include <cstdint>
#include <vector>

#include "container/yafa_anim.h"
#include "support/memory_host.h"
#include "yafa/zvp.h"

namespace yafa::test {

struct FrameRequest {
    int32_t frame;
    bool indices;
};

// Every frame forwards as colours, a jump back to frame 1, the last frame as
// palette indices where the animation has them, then every frame again.
inline std::vector<FrameRequest> StandardRequests(const YafaAnim& anim) {
    const bool indexable = anim.depth <= 8 && (anim.flags & YAFA_FLAG_HAM) == 0;
    const int32_t n = anim.frameCount;
    std::vector<FrameRequest> out;
    for (int32_t f = 0; f < n; ++f) out.push_back({f, false});
    if (n > 1) out.push_back({1, false});
    if (n > 0) out.push_back({n - 1, indexable});
    for (int32_t f = 0; f < n; ++f) out.push_back({f, false});
    return out;
}

// Opens name through host, makes every request, closes. onOpen(anim) runs
// after a successful open, onImage(i, pixels, bytes) after request i
// (pixels null when LoadFrame fails), both before the image is freed.
// Returns false when OpenAnim refuses the file.
template <typename OnOpen, typename OnImage>
bool PlayRequests(MemoryHost& host, const char* name, const std::vector<FrameRequest>& requests, OnOpen&& onOpen,
                  OnImage&& onImage) {
    PluginInfo info{};
    info.hostVersion = 10;
    InitPlugin(&info, host.services());
    OpenAnimControl open{};
    YafaAnim* anim = OpenAnim(name, &open);
    if (anim == nullptr) return false;
    onOpen(*anim);
    for (size_t i = 0; i < requests.size(); ++i) {
        LoadFrameControl control{};
        control.requestFlags = requests[i].indices ? REQUEST_PALETTE_INDICES : 0;
        void* pixels = LoadFrame(anim, requests[i].frame, &control);
        const size_t bytes = size_t(anim->width) * size_t(anim->height) * (requests[i].indices ? 1 : 4);
        onImage(i, static_cast<const uint8_t*>(pixels), bytes);
        FreeFrame(pixels);
    }
    CloseAnim(anim);
    return true;
}

// The standard requests for a file, from a clean open of it.
inline std::vector<FrameRequest> RequestsFor(const std::vector<uint8_t>& file) {
    MemoryHost host;
    host.AddFile("a", file);
    std::vector<FrameRequest> requests;
    PlayRequests(
        host, "a", {}, [&](const YafaAnim& anim) { requests = StandardRequests(anim); },
        [](size_t, const uint8_t*, size_t) {});
    return requests;
}

}  // namespace yafa::test

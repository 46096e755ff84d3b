// What yafa.js calls: one open animation per session, driven through the
// plug-in's entry points over the memory host, with the tool's own words for
// whatever the plug-in refuses.
#include <wasm_simd128.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "tools/file_probe.h"
#include "web/memory_files.h"
#include "yafa/zvp.h"

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace yafa::web {
namespace {

struct Session {
    std::string key;   // the name the plug-in opens it by
    std::string name;  // the name messages use
    std::unique_ptr<uint8_t, decltype(&std::free)> data{nullptr, &std::free};
    std::span<const uint8_t> bytes;
    tool::Inspection look;
    YafaAnim* anim = nullptr;
    OpenAnimControl control{};
};

std::string gError;
int gSessions = 0;

// As the tool words it on its one line of refusal.
void SetError(const std::string& why) { gError = "yafa: " + why; }

void EnsurePlugin() {
    static const bool ready = [] {
        PluginInfo info{};
        info.hostVersion = 10;
        return InitPlugin(&info, MemoryHostServices()) == 1;
    }();
    (void)ready;
}

// 0x00RRGGBB in a little-endian word is B, G, R, 0 in memory: red and blue
// change places and alpha is set, four pixels a step.
void ToRgba(uint32_t* pixels, size_t count) {
    const v128_t alpha = wasm_i32x4_splat(int32_t(0xFF000000u));
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const v128_t v = wasm_v128_load(pixels + i);
        const v128_t rgb0 = wasm_i8x16_shuffle(v, v, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        wasm_v128_store(pixels + i, wasm_v128_or(rgb0, alpha));
    }
    for (; i < count; ++i) {
        const uint32_t p = pixels[i];
        pixels[i] = 0xFF000000u | (p & 0x0000FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    }
}

const tool::FrameStorage* Storage(const Session* s, int32_t index) {
    if (index < 0 || size_t(index) >= s->look.frames.size()) return nullptr;
    return &s->look.frames[size_t(index)];
}

}  // namespace
}  // namespace yafa::web

using yafa::web::Session;

// Opens the size bytes at data (from malloc; the session takes them over);
// name is what messages call the file. Null with yafa_error() set when refused.
WEB_EXPORT Session* yafa_open(uint8_t* data, uint32_t size, const char* name) {
    using namespace yafa::web;
    EnsurePlugin();
    auto* s = new Session;
    s->key = "memory:" + std::to_string(++gSessions);
    s->name = name;
    s->data.reset(data);
    s->bytes = {data, size};
    AddFile(s->key, s->bytes);
    s->look = yafa::tool::InspectThroughHost(MemoryHostServices(), s->key, s->name, size, false);
    s->anim = OpenAnim(s->key.c_str(), &s->control);
    if (s->anim == nullptr) {
        SetError(yafa::tool::OpenFailure(s->name, s->look));
        RemoveFile(s->key);
        delete s;
        return nullptr;
    }
    return s;
}

WEB_EXPORT const char* yafa_error() { return yafa::web::gError.c_str(); }

WEB_EXPORT int32_t yafa_width(const Session* s) { return s->control.width; }
WEB_EXPORT int32_t yafa_height(const Session* s) { return s->control.height; }
WEB_EXPORT int32_t yafa_frame_count(const Session* s) { return s->control.frameCount; }
WEB_EXPORT int32_t yafa_depth(const Session* s) { return s->control.depth; }
WEB_EXPORT int32_t yafa_delay(Session* s, int32_t index) { return GetFrameDelay(s->anim, index); }

WEB_EXPORT const char* yafa_storage(const Session* s, int32_t index) {
    const auto* f = yafa::web::Storage(s, index);
    return f ? f->kind.c_str() : "";
}
WEB_EXPORT const char* yafa_packer(const Session* s, int32_t index) {
    const auto* f = yafa::web::Storage(s, index);
    return f ? f->packer.c_str() : "";
}
WEB_EXPORT double yafa_offset(const Session* s, int32_t index) {
    const auto* f = yafa::web::Storage(s, index);
    return f ? double(f->offset) : 0;
}
WEB_EXPORT int32_t yafa_past_end(const Session* s, int32_t index) {
    const auto* f = yafa::web::Storage(s, index);
    return f && f->pastEnd ? 1 : 0;
}
WEB_EXPORT double yafa_packed_size(const Session* s, int32_t index) {
    const auto* f = yafa::web::Storage(s, index);
    return f ? double(f->packedSize) : 0;
}
WEB_EXPORT double yafa_unpacked_size(const Session* s, int32_t index) {
    const auto* f = yafa::web::Storage(s, index);
    return f ? double(f->unpackedSize) : 0;
}

// Frame index as LoadFrame gives it, 0x00RRGGBB words, in a block that goes
// back through yafa_free_frame. Null with yafa_error() set on failure.
WEB_EXPORT uint32_t* yafa_frame(Session* s, int32_t index) {
    LoadFrameControl control{};
    auto* pixels = static_cast<uint32_t*>(LoadFrame(s->anim, index, &control));
    if (pixels == nullptr) yafa::web::SetError(yafa::tool::DescribeFrameFailure(s->name, s->look, {index}));
    return pixels;
}

// The count pixels of a frame turned, in place, into RGBA bytes with alpha 255.
WEB_EXPORT void yafa_to_rgba(uint32_t* pixels, uint32_t count) { yafa::web::ToRgba(pixels, count); }

WEB_EXPORT void yafa_free_frame(uint8_t* pixels) { FreeFrame(pixels); }

WEB_EXPORT void yafa_close(Session* s) {
    if (s == nullptr) return;
    CloseAnim(s->anim);
    yafa::web::RemoveFile(s->key);
    delete s;
}

// What yafa.js calls: one open animation per session, through libyafa's
// animation over its memory file, with the tool's own words for whatever
// the plug-in refuses.
#include <wasm_simd128.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "embed/animation.h"
#include "embed/memory_source.h"
#include "diagnose/frame_failure.h"
#include "diagnose/refusal.h"

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace yafa::web {
namespace {

struct Session {
    std::string name;  // the name messages use
    std::shared_ptr<const void> data;
    diagnose::Inspection look;
    std::unique_ptr<embed::Animation> animation;
    uint64_t size = 0;
    std::set<int32_t> failed;  // frames that could not be decoded so far
};

std::string gError;

// As the tool words it on its one line of refusal.
void SetError(const std::string& why) { gError = "yafa: " + why; }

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

const diagnose::FrameStorage* Storage(const Session* s, int32_t index) {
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
    auto s = std::make_unique<Session>();
    s->name = name;
    s->data.reset(data, &std::free);
    s->size = size;
    const std::span<const uint8_t> bytes{data, size};
    yafa::embed::MemorySource source{bytes};
    s->look = yafa::diagnose::InspectThroughHost(yafa::embed::MemorySourceServices(), "", uintptr_t(&source), s->name,
                                                 size, false);
    std::string why;
    s->animation = yafa::embed::Animation::Open(bytes, s->data, why);
    if (!s->animation) {
        SetError(yafa::diagnose::OpenFailure(s->name, s->look));
        return nullptr;
    }
    return s.release();
}

WEB_EXPORT const char* yafa_error() { return yafa::web::gError.c_str(); }

WEB_EXPORT int32_t yafa_width(const Session* s) { return int32_t(s->animation->width()); }
WEB_EXPORT int32_t yafa_height(const Session* s) { return int32_t(s->animation->height()); }
WEB_EXPORT int32_t yafa_frame_count(const Session* s) { return int32_t(s->animation->frameCount()); }
WEB_EXPORT int32_t yafa_depth(const Session* s) { return s->animation->depth(); }
WEB_EXPORT double yafa_file_size(const Session* s) { return double(s->size); }
WEB_EXPORT const char* yafa_format() { return GetAnimFormat(); }
WEB_EXPORT int32_t yafa_delay(Session* s, int32_t index) {
    return index < 0 ? 0 : int32_t(s->animation->DelayMs(uint32_t(index)));
}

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

// Frame index as 0x00RRGGBB words, in a block that goes back through
// yafa_free_frame. Null with yafa_error() set on failure.
WEB_EXPORT uint32_t* yafa_frame(Session* s, int32_t index) {
    const size_t width = s->animation->width();
    auto* pixels = static_cast<uint32_t*>(std::malloc(width * s->animation->height() * 4 + 4));
    if (pixels != nullptr && index >= 0 && s->animation->FrameXrgb(uint32_t(index), pixels, width * 4)) return pixels;
    std::free(pixels);
    s->failed.insert(index);
    yafa::web::SetError(yafa::diagnose::DescribeFrameFailure(s->name, s->look, {index}));
    return nullptr;
}

// The tool's line on the frames first to last that lie past the end of the
// file or have failed so far, without its "yafa: warning: " (empty when none);
// outcome says what became of the failed ones.
WEB_EXPORT const char* yafa_damage(const Session* s, int32_t first, int32_t last, const char* outcome) {
    std::vector<int32_t> chosen;
    const auto count = int32_t(s->animation->frameCount());
    for (int32_t i = std::max(first, 0); i <= last && i < count; ++i) chosen.push_back(i);
    static std::string warning;
    warning = yafa::diagnose::DamageWarning(s->name, s->look, chosen, s->failed, outcome);
    return warning.c_str();
}

// The count pixels of a frame turned, in place, into RGBA bytes with alpha 255.
WEB_EXPORT void yafa_to_rgba(uint32_t* pixels, uint32_t count) { yafa::web::ToRgba(pixels, count); }

WEB_EXPORT void yafa_free_frame(uint8_t* pixels) { std::free(pixels); }

WEB_EXPORT void yafa_close(Session* s) { delete s; }

// The C interface of libyafa (include/yafa/yafa.h) over embed::Animation.
// Nothing throws out of it: a failed allocation is a failed call.
#include "yafa/yafa.h"

#include <cstring>
#include <new>
#include <string>

#include "embed/animation.h"
#include "embed/open_file.h"

// Unmangled C names with default visibility, so the functions stay exported even when the library
// is built with hidden symbols.
#define YAFA_API extern "C" __attribute__((visibility("default")))

// The opaque handle a C caller holds. It is the sole owner of the animation, so deleting the
// handle frees both.
struct yafa_animation {
    std::unique_ptr<yafa::embed::Animation> animation;
};

namespace {

// Cuts the message to fit and always ends it with a NUL: "no data" into a 4-byte buffer becomes
// "no " and the terminator. A null or zero-sized buffer means the caller wants no message.
void WriteError(const std::string& why, char* error, size_t size) {
    if (error == nullptr || size == 0) return;
    const size_t n = std::min(why.size(), size - 1);
    std::memcpy(error, why.data(), n);
    error[n] = '\0';
}

// Shared end of both open calls. The handle is made only once Open has succeeded, so a caller gets
// either a usable handle or null with the reason in its buffer.
yafa_animation* Opened(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner, const std::string& name,
                       char* error, size_t errorSize) {
    try {
        std::string why;
        auto animation = yafa::embed::Animation::Open(bytes, std::move(owner), why, name);
        if (!animation) {
            WriteError(why, error, errorSize);
            return nullptr;
        }
        return new yafa_animation{std::move(animation)};
    } catch (const std::bad_alloc&) {
        WriteError("out of memory", error, errorSize);
        return nullptr;
    }
}

// A frame call: false from call is a failed frame, whose cause the
// animation holds already.
template <class Call>
int FrameCall(yafa_animation* a, bool buffersFit, Call call) {
    // Tested before anything else, because without a handle there is nowhere to keep an error.
    if (a == nullptr) return 0;
    try {
        if (!buffersFit) {
            a->animation->set_error("no buffer, or rows shorter than the frame's width");
            return 0;
        }
        return call(*a->animation) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        a->animation->set_error("out of memory");
        return 0;
    }
}

// Shortest stride, in bytes, that holds a row. It runs while FrameCall's arguments are evaluated,
// before FrameCall's own null test, so it has to accept a null handle itself.
size_t RowBytes(const yafa_animation* a, size_t bytesPerPixel) {
    return a == nullptr ? 0 : a->animation->width() * bytesPerPixel;
}

}  // namespace

YAFA_API yafa_animation* yafa_open_path(const char* path, char* error, size_t error_size) {
    if (path == nullptr) {
        WriteError("no path", error, error_size);
        return nullptr;
    }
    try {
        yafa::embed::FileBytes file;
        std::string why;
        if (!yafa::embed::ReadFileBytes(path, file, why)) {
            WriteError(why, error, error_size);
            return nullptr;
        }
        // Turning path into a std::string can itself run out of memory, outside the try block in
        // Opened; the one here catches that.
        return Opened(file.bytes, std::move(file.owner), path, error, error_size);
    } catch (const std::bad_alloc&) {
        WriteError("out of memory", error, error_size);
        return nullptr;
    }
}

YAFA_API yafa_animation* yafa_open_memory(const void* data, size_t size, char* error, size_t error_size) {
    // Null with size 0 goes on as an empty span, leaving Open to judge it.
    if (data == nullptr && size != 0) {
        WriteError("no data", error, error_size);
        return nullptr;
    }
    // The null owner means that this call takes no ownership of the caller's bytes.
    return Opened({static_cast<const uint8_t*>(data), size}, nullptr, "the data", error, error_size);
}

YAFA_API void yafa_close(yafa_animation* a) { delete a; }

YAFA_API uint32_t yafa_width(const yafa_animation* a) { return a ? a->animation->width() : 0; }
YAFA_API uint32_t yafa_height(const yafa_animation* a) { return a ? a->animation->height() : 0; }
YAFA_API uint32_t yafa_frame_count(const yafa_animation* a) { return a ? a->animation->frameCount() : 0; }
YAFA_API int32_t yafa_depth(const yafa_animation* a) { return a ? a->animation->depth() : 0; }
YAFA_API int yafa_is_ham(const yafa_animation* a) { return a && a->animation->ham() ? 1 : 0; }
YAFA_API uint32_t yafa_frame_delay_ms(const yafa_animation* a, uint32_t frame) {
    return a ? a->animation->DelayMs(frame) : 0;
}
YAFA_API uint64_t yafa_total_ms(const yafa_animation* a) { return a ? a->animation->TotalMs() : 0; }

YAFA_API int yafa_frame_rgba(yafa_animation* a, uint32_t frame, uint8_t* rgba, size_t stride) {
    return FrameCall(a, rgba != nullptr && stride >= RowBytes(a, 4),
                     [&](yafa::embed::Animation& anim) { return anim.FrameRgba(frame, rgba, stride); });
}

YAFA_API int yafa_frame_xrgb(yafa_animation* a, uint32_t frame, uint32_t* pixels, size_t stride) {
    // The stride counts bytes although pixels points to 32-bit values: a width of 320 needs at
    // least 1280.
    return FrameCall(a, pixels != nullptr && stride >= RowBytes(a, 4),
                     [&](yafa::embed::Animation& anim) { return anim.FrameXrgb(frame, pixels, stride); });
}

YAFA_API int yafa_has_indices(const yafa_animation* a) { return a && a->animation->hasIndices() ? 1 : 0; }

YAFA_API int yafa_frame_indices(yafa_animation* a, uint32_t frame, uint8_t* indices, size_t stride,
                                uint32_t palette[256]) {
    // One byte per pixel here. The palette parameter is really a pointer, so its null test is
    // meaningful, but its 256 entries cannot be checked.
    return FrameCall(a, indices != nullptr && palette != nullptr && stride >= RowBytes(a, 1),
                     [&](yafa::embed::Animation& anim) { return anim.FrameIndices(frame, indices, stride, palette); });
}

// A failed open leaves no handle to ask, so its reason comes only through the open call's buffer.
YAFA_API const char* yafa_error(const yafa_animation* a) { return a ? a->animation->error().c_str() : ""; }

YAFA_API const char* yafa_version(void) { return YAFA_LIBRARY_VERSION; }

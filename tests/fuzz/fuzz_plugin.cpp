// The whole plug-in through its entry points, over a file made of the input.
//
// Input: options byte (bit 0: an old host, bit 1: short reads, bit 2: open
// for palette indices, bit 3: ReadByte gives 0 past the end), read limit
// byte, pick count byte, two bytes per pick, then the file. A pick's low 15 bits choose the frame (modulo the frame
// count), its top bit asks for palette indices.
#include <cstring>
#include <vector>

#include "container/yafa_anim.h"
#include "fuzz_input.h"
#include "support/memory_host.h"
#include "yafa/zvp.h"

namespace {

using yafa::fuzz::Check;

// Headers alone may ask for images and plane buffers of up to a gigabyte,
// and for every frame of a long delta animation to be decoded again from
// the start. The run stops loading frames once the buffers it would have
// filled reach this many bytes, so that one input stays within the time and
// memory limits.
constexpr uint64_t kByteBudget = uint64_t{1} << 27;
constexpr int kMaxPicks = 48;

// True when every pixel of rgb is the palette colour of its index.
bool SameImage(const uint32_t* rgb, const uint8_t* indices, const uint32_t* palette, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (rgb[i] != palette[indices[i]]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    yafa::fuzz::FuzzInput input(data, size);
    const uint8_t options = input.U8();
    const uint8_t readLimit = input.U8();
    const int picks = input.U8() % (kMaxPicks + 1);
    std::vector<uint16_t> frames;
    for (int i = 0; i < picks; ++i) frames.push_back(input.U16());

    const int32_t version = (options & 1) ? 5 : 10;
    yafa::test::MemoryHost host(version);
    // Short reads: every ReadFile call delivers at most readLimit + 1 bytes.
    if (options & 2) host.readLimit = readLimit + 1;
    // Hosts choose what ReadByte returns past the end; -1 and 0 differ most.
    if (options & 8) host.endOfFileByte = 0;
    host.AddFile("f.yafa", input.Rest());

    PluginInfo info{};
    info.hostVersion = version;
    InitPlugin(&info, host.services());
    Check(GetAnimFormat() != nullptr, "format name");
    GetExtensions(options);

    OpenAnimControl open{};
    open.requestFlags = (options & 4) ? REQUEST_PALETTE_INDICES : 0;
    YafaAnim* anim = OpenAnim("f.yafa", &open);
    if (anim == nullptr) {
        Check(host.openFiles() == 0, "a refused file stays open");
        ClosePlugin();
        return 0;
    }
    Check(host.openFiles() == 1, "an open animation holds its file");

    const bool delta = (anim->flags & yafa::YAFA_FLAG_DELTA) != 0;
    const size_t pixels = size_t(anim->width) * size_t(anim->height);
    // A decode fills the pixel buffer, the frame's layout and a plane buffer;
    // rewinding and wrapping clear both plane buffers.
    const uint64_t perDecode = uint64_t(pixels) * 8 + 3 * uint64_t(anim->planeBufferSize) + 256;
    // With one palette for the whole animation, indices and colours of a frame agree.
    const bool comparable = anim->depth <= 8 && (anim->flags & (yafa::YAFA_FLAG_HAM | yafa::YAFA_FLAG_FRAME_PALETTE)) == 0;
    uint64_t spent = 0;
    for (uint16_t pick : frames) {
        if (anim->frameCount <= 0) break;
        const int32_t frame = (pick & 0x7FFF) % anim->frameCount;
        const uint64_t decodes = delta ? uint64_t(frame) + 1 : 1;
        spent += decodes * perDecode;
        if (spent > kByteBudget) break;

        LoadFrameControl control{};
        control.requestFlags = (pick & 0x8000) ? REQUEST_PALETTE_INDICES : 0;
        void* image = LoadFrame(anim, frame, &control);
        GetFrameDelay(anim, frame);
        if (image == nullptr) continue;
        if (comparable && (pick & 0x8000) == 0 && version >= 9) {
            spent += decodes * perDecode;
            if (spent > kByteBudget) {
                FreeFrame(image);
                break;
            }
            LoadFrameControl again{};
            again.requestFlags = REQUEST_PALETTE_INDICES;
            void* indices = LoadFrame(anim, frame, &again);
            if (indices != nullptr) {
                Check(again.palette != nullptr, "palette with indices");
                Check(SameImage(static_cast<const uint32_t*>(image), static_cast<const uint8_t*>(indices),
                                again.palette, pixels),
                      "indices and colours of one frame differ");
                FreeFrame(indices);
            }
        }
        FreeFrame(image);
    }
    for (int32_t f = 0; f < anim->frameCount && f < 1024; ++f) GetFrameDelay(anim, f);
    GetFrameDelay(anim, -1);
    GetFrameDelay(anim, anim->frameCount);
    Check(LoadFrame(anim, anim->frameCount, nullptr) == nullptr, "frame past the end");

    CloseAnim(anim);
    Check(host.openFiles() == 0, "CloseAnim leaves the file open");
    Check(host.closes == 1, "the file is closed exactly once");
    ClosePlugin();
    return 0;
}

// A backward jump in a delta animation: every frame from 0 up to the target
// is decoded again without output. The figure is LoadFrame as it is; its
// reference, plain/, decodes the same frames the way catch-up frames were
// decoded before, with the plane-to-chunky conversion that only output uses.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/bench.h"
#include "bench/corpus.h"
#include "container/yafa_anim.h"
#include "decode/decode_frame.h"
#include "decode/planes_to_chunky.h"
#include "encode/delta_encoder.h"
#include "host/file_host.h"
#include "plugin/allocator.h"

namespace yafa::bench {
namespace {

constexpr int kFrames = 400;

// The HAM6 animation's deltas over and over, each against the image two
// frames back, as long animations hold them: moving content everywhere.
Bytes LongHamAnimation() {
    writer::YafaBuilder b = Ham6Delta().builder;
    const std::vector<Bytes> deltas(b.frames.begin() + 2, b.frames.end());
    while (b.frames.size() < size_t(kFrames)) b.frames.push_back(deltas[(b.frames.size() - 2) % deltas.size()]);
    b.info.frameCount = uint16_t(kFrames);
    b.delays.assign(size_t(kFrames), 2);
    return b.Build();
}

// 320 x 200, 8 planes: a still background of gradients and a 24-pixel
// square that crosses it, so each delta is small.
Bytes SpriteAnimation() {
    constexpr int kWidth = 320, kHeight = 200, kDepth = 8;
    auto image = [](int t) {
        Bytes pixels(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) pixels[size_t(y) * kWidth + size_t(x)] = uint8_t((x / 5 + y / 3) & 127);
        }
        const int sx = (t * 3) % (kWidth - 24), sy = (t * 2) % (kHeight - 24);
        for (int y = sy; y < sy + 24; ++y) {
            for (int x = sx; x < sx + 24; ++x) pixels[size_t(y) * kWidth + size_t(x)] = uint8_t(128 + (x + y + t) % 64);
        }
        return writer::PlanarFromChunky(pixels, kWidth, kHeight, kDepth);
    };
    writer::YafaBuilder b;
    b.info = {kWidth, kHeight, kDepth, 2, uint16_t(kFrames), 0, 4};
    for (uint32_t i = 0; i < 256; ++i) b.palette.push_back(i * 0x010203u & 0xFFFFFF);
    std::vector<Bytes> planes;
    for (int t = 0; t < kFrames; ++t) {
        planes.push_back(image(t));
        b.frames.push_back(t < 2 ? planes.back()
                                 : encode::EncodeDelta(planes[size_t(t) - 2], planes.back(), kWidth, kHeight, kDepth, 1)
                                       .value());
    }
    return b.Build();
}

struct CatchUp {
    std::filesystem::path path;
    YafaAnim* anim = nullptr;
    ~CatchUp() {
        CloseAnim(anim);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

// The frame's pixels, for the host to free.
uint8_t* Pixels(YafaAnim* anim, int32_t frame) {
    LoadFrameControl control{};
    auto* pixels = static_cast<uint8_t*>(LoadFrame(anim, frame, &control));
    if (pixels == nullptr) Fail("LoadFrame failed");
    return pixels;
}

void Load(YafaAnim* anim, int32_t frame) {
    uint8_t* pixels = Pixels(anim, frame);
    benchmark::DoNotOptimize(pixels);
    FreeFrame(pixels);
}

// Catch-up frames as they were: each one's conversion into a zero-filled
// block of its own, from the plane buffer the frame has just patched.
void LoadConvertingCatchUp(YafaAnim& anim, int32_t frame) {
    ResetDecoderState(anim);
    const size_t count = size_t(anim.width) * size_t(anim.height);
    for (; anim.nextFrame < frame; ++anim.nextFrame) {
        if (!DecodeFrame(anim, anim.nextFrame, {}, 0)) Fail("DecodeFrame failed");
        auto* chunky = static_cast<uint8_t*>(AllocateZeroed(count));
        if (chunky == nullptr) Fail("no memory");
        const uint8_t* patched = anim.planes[IsDeltaFrame(anim, anim.nextFrame) ? anim.activePlane ^ 1 : 0];
        PlanesToChunky({patched, anim.planeBufferSize}, anim.width, anim.height, anim.depth, anim.rowBytes,
                       {chunky, count});
        benchmark::DoNotOptimize(chunky);
        Release(chunky);
    }
}

void RegisterCatchUp(const std::string& name, const Bytes& file) {
    auto s = std::make_shared<CatchUp>();
    s->path = std::filesystem::temp_directory_path() / ("yafa-bench-" + name + "-" + std::to_string(::getpid()) + ".yafa");
    std::ofstream(s->path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    OpenAnimControl control{};
    s->anim = OpenAnim(s->path.c_str(), &control);
    if (s->anim == nullptr) Fail("OpenAnim refused a delta animation");
    const int64_t bytes = int64_t(control.width) * control.height * 4;
    constexpr int32_t kTarget = kFrames - 2;
    // Both ways give the same pixels.
    uint8_t* direct = Pixels(s->anim, kTarget);
    LoadConvertingCatchUp(*s->anim, kTarget);
    uint8_t* converting = Pixels(s->anim, kTarget);
    if (std::memcmp(direct, converting, size_t(bytes)) != 0) Fail("catch-up frames changed the pixels");
    FreeFrame(direct);
    FreeFrame(converting);
    // After a request the decoder stands just past it, so each request goes back all the way.
    const std::string figure = "LoadFrame/" + name + "_back" + std::to_string(kFrames);
    RegisterPair(figure, bytes, [s] { Load(s->anim, kTarget); }, {{"plain", [s] {
                                                                    LoadConvertingCatchUp(*s->anim, kTarget);
                                                                    Load(s->anim, kTarget);
                                                                }}});
}

}  // namespace

void RegisterCatchUpBenchmarks() {
    static host::FileHost fileHost(10);
    PluginInfo info{};
    info.hostVersion = 10;
    InitPlugin(&info, fileHost.services());
    RegisterCatchUp("ham6_320x256", LongHamAnimation());
    RegisterCatchUp("sprite_320x200", SpriteAnimation());
}

}  // namespace yafa::bench

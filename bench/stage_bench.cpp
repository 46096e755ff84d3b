// PlanesToChunky, WritePixels and ApplyDeltaFrame on their own.
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "bench/corpus.h"
#include "container/yafa_anim.h"
#include "decode/apply_delta_frame.h"
#include "decode/planes_to_chunky.h"
#include "decode/write_pixels.h"
#include "support/reference.h"

namespace yafa::bench {
namespace {

// Any bytes do for the conversion, whose cost does not depend on them.
Bytes Filler(size_t n, uint32_t seed) {
    // The same seed gives the same bytes on every run, so runs work on equal input.
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of this generator repeat after short
        // periods. The unsigned multiplication wraps at 32 bits, which is well defined.
        bytes[i] = uint8_t(seed >> 16);
    }
    return bytes;
}

// The lambdas capture by copy, and the buffers sit behind shared pointers, so they stay alive
// after this function has returned and the benchmarks run later.
void RegisterPlanesToChunky() {
    constexpr int kHeight = 256;
    for (int depth : {1, 5, 6, 8}) {
        // Width 130 is 8 * 16 + 2, so it ends in a partial group of 16 pixels; the other widths
        // are multiples of 16.
        for (int width : {16, 130, 320, 640, 1280}) {
            const int rowBytes = writer::RowBytes(width);
            const auto source = std::make_shared<Bytes>(Filler(size_t(depth) * kHeight * size_t(rowBytes), 7u));
            // One byte per pixel comes out whatever the depth: 320 * 256 gives 81920 bytes.
            const size_t outBytes = size_t(width) * kHeight;
            const auto out = std::make_shared<Bytes>(outBytes);
            const std::string name = "PlanesToChunky/d" + std::to_string(depth) + "w" + std::to_string(width);
            // The stage writes every pixel of the ChunkyBuffer, whatever it held.
            const auto plainOut = std::make_shared<Bytes>(outBytes);
            RegisterPair(name, int64_t(outBytes), [=] {
                PlanesToChunky(*source, width, kHeight, depth, rowBytes, *out);
                benchmark::DoNotOptimize(out->data());
            }, {{"plain", [=] {
                     test::ReferencePlanesToChunky(*source, width, kHeight, depth, rowBytes, *plainOut);
                     benchmark::DoNotOptimize(plainOut->data());
                 }},
                MemcpyReference(outBytes)});
        }
    }
}

// Palette entries past the end of the given list become greys, so entry 5 is 0x050505 and an empty
// list gives a full grey ramp. The plane pointers, plane buffer size and delta fields are not set
// here; the delta cases fill them in later.
std::shared_ptr<YafaAnim> MakeAnim(int width, int height, int depth, int flags, const std::vector<uint32_t>& palette) {
    auto anim = std::make_shared<YafaAnim>();
    anim->width = width;
    anim->height = height;
    anim->depth = depth;
    anim->flags = flags;
    anim->rowBytes = writer::RowBytes(width);
    for (size_t i = 0; i < 256; ++i) anim->palette[i] = i < palette.size() ? palette[i] : uint32_t(i * 0x010101u);
    return anim;
}

// Uses the reference converter, so the input of the WritePixels cases does not depend on the
// optimised PlanesToChunky.
Bytes ChunkyOf(const Bytes& planes, int width, int height, int depth) {
    return test::ReferencePlanesToChunky(planes, width, height, depth, writer::RowBytes(width));
}

void RegisterWritePixels() {
    const Animation& ham = Ham6Delta();
    const Bytes ham6 = ChunkyOf(ham.images[5], 320, 256, 6);
    // HAM8 with the same controls, the modify values widened to six bits.
    Bytes ham8(ham6.size());
    // The two control bits move from bits 4-5 to bits 6-7, and the four value bits move up by two
    // with zeros below. For example 0x2B, control 2 and value 11, becomes 0xAC.
    for (size_t i = 0; i < ham6.size(); ++i) ham8[i] = uint8_t((ham6[i] >> 4) << 6 | (ham6[i] & 15) << 2);
    Bytes indices(size_t(320) * 256);
    // Cuts a 320x256 window out of a picture with 640 bytes per row: columns 160 to 479 of the
    // first 256 rows.
    for (size_t y = 0; y < 256; ++y) std::memcpy(&indices[y * 320], &Chunky8().images[5][y * 640 + 160], 320);
    const Bytes& rgb24 = Rgb24().images[5];
    Bytes rgb15;
    for (size_t i = 0; i + 2 < rgb24.size(); i += 3) {
        // Keeps the top five bits of each component and stores the word high byte first. The
        // components 255, 128, 8 become 31, 16, 1, which make 0x7E01, pushed as 0x7E and then
        // 0x01.
        const unsigned v = (rgb24[i] >> 3) << 10 | (rgb24[i + 1] >> 3) << 5 | rgb24[i + 2] >> 3;
        rgb15.push_back(uint8_t(v >> 8));
        rgb15.push_back(uint8_t(v));
    }

    struct Case {
        const char* name;
        std::shared_ptr<YafaAnim> anim;
        Bytes chunky;
    };
    const Case cases[] = {
        {"palette", MakeAnim(320, 256, 8, 0, Chunky8().builder.palette), indices},
        {"ham6", MakeAnim(320, 256, 6, YAFA_FLAG_HAM, ham.builder.palette), ham6},
        {"ham8", MakeAnim(320, 256, 8, YAFA_FLAG_HAM, ham.builder.palette), ham8},
        {"rgb15", MakeAnim(320, 200, 15, 0, {}), rgb15},
        {"rgb24", MakeAnim(320, 200, 24, 0, {}), rgb24},
    };
    for (const Case& c : cases) {
        const size_t outBytes = size_t(c.anim->width) * size_t(c.anim->height) * 4;
        // The cases array dies with this function, so the lambda gets its own shared copy of the
        // input.
        const auto chunky = std::make_shared<Bytes>(c.chunky);
        const auto out = std::make_shared<Bytes>(outBytes);
        const auto anim = c.anim;
        const std::string name = std::string("WritePixels/") + c.name;
        RegisterPair(name, int64_t(outBytes), [=] {
            WritePixels(*anim, *chunky, *out, 4);
            benchmark::DoNotOptimize(out->data());
        }, {MemcpyReference(outBytes)});
    }
}

// Each iteration patches a plane buffer with the next delta of an
// animation, and the plain rule patches its own copy; the figure counts the
// plane buffer that the delta produces.
void RegisterDeltaCase(const std::string& name, std::shared_ptr<YafaAnim> anim, const std::vector<Bytes>& images,
                       std::vector<Bytes> deltas) {
    // Held by both lambdas through one shared pointer. The measured stage and the plain rule have
    // separate buffers and separate positions, so running one does not disturb the other.
    struct State {
        std::shared_ptr<YafaAnim> anim;
        std::vector<Bytes> deltas;
        Bytes planes[2], plain[2];
        size_t next = 0, plainNext = 0;
    };
    auto s = std::make_shared<State>();
    s->anim = std::move(anim);
    // Images 0 and 1 fill the two buffers, since a delta patches the picture two frames back. In a
    // pass of the plain rule, delta 0 goes to buffer 0, delta 1 to buffer 1 and delta 2 to buffer
    // 0 again.
    for (int i = 0; i < 2; ++i) s->planes[i] = s->plain[i] = images[size_t(i)];
    // These are raw pointers into the vectors of the state, so those vectors must not be resized
    // or replaced while the benchmark can still run.
    s->anim->planes[0] = s->planes[0].data();
    s->anim->planes[1] = s->planes[1].data();
    s->deltas = std::move(deltas);
    // The size must already be set in the anim, as DeltaShape does. It is read through the state
    // because the parameter was moved from above.
    const size_t bytes = s->anim->planeBufferSize;
    RegisterPair(name, int64_t(bytes), [s] {
        ApplyDeltaFrame(*s->anim, s->deltas[s->next]);
        // Swaps the buffers by hand after the delta, so that the next one works on the other
        // buffer of the pair.
        s->anim->activePlane ^= 1;
        if (++s->next == s->deltas.size()) s->next = 0;
        benchmark::DoNotOptimize(s->planes[0].data());
    }, {{"plain", [s] {
             const YafaAnim& a = *s->anim;
             test::ReferenceApplyDelta(s->deltas[s->plainNext], s->plain[s->plainNext & 1], a.height, a.depth,
                                       a.rowBytes, a.deltaUnit, a.deltaColumns);
             if (++s->plainNext == s->deltas.size()) s->plainNext = 0;
             benchmark::DoNotOptimize(s->plain[0].data());
         }},
        MemcpyReference(bytes)});
}

// Builds an anim with the shape of the animation but with no plane memory; RegisterDeltaCase
// attaches that.
std::shared_ptr<YafaAnim> DeltaShape(const Animation& a, int unit) {
    const writer::Info& info = a.builder.info;
    auto anim = MakeAnim(info.width, info.height, info.depth, info.flags, a.builder.palette);
    anim->deltaUnit = unit;
    // The number of columns a plane row has for the unit in bytes. A width of 320 gives 20 columns
    // for unit 2 and 10 for unit 4. Any unit other than 1 or 2 takes the last branch.
    anim->deltaColumns = unit == 1 ? anim->rowBytes : unit == 2 ? anim->width / 16 : anim->width / 32;
    anim->planeBufferSize = size_t(anim->rowBytes) * size_t(anim->height) * size_t(anim->depth);
    return anim;
}

void RegisterApplyDeltaFrame() {
    const Animation& ham = Ham6Delta();
    for (int unit : {1, 2, 4})
        RegisterDeltaCase("ApplyDeltaFrame/ham6_320x256_u" + std::to_string(unit), DeltaShape(ham, unit), ham.images,
                          Ham6Deltas(unit));
    // The deltas of the photograph and cartoon animations, as their files hold them.
    for (const Animation& a : RealisticAnimations()) {
        // Without the delta flag the frames are not deltas, so there is nothing here to patch
        // with.
        if ((a.builder.info.flags & YAFA_FLAG_DELTA) == 0) continue;
        // The first two frames are left out because their images already fill the two buffers. An
        // animation needs at least three frames here, as the benchmark reads delta 0 without a
        // check.
        RegisterDeltaCase("ApplyDeltaFrame/" + a.name, DeltaShape(a, 1), a.images,
                          {a.builder.frames.begin() + 2, a.builder.frames.end()});
    }
}

}  // namespace

// The corpora, the packed inputs and the buffers are prepared during registration, outside the
// measured lambdas.
void RegisterStageBenchmarks() {
    RegisterPlanesToChunky();
    RegisterWritePixels();
    RegisterApplyDeltaFrame();
}

}  // namespace yafa::bench

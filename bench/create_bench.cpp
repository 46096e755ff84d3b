// The encoders behind yafa create: colour quantising and delta encoding, in
// pixels per second (the "bytes" of these figures are pixels). The delta
// encoder runs beside the plain search of the tests on the same columns.
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "bench/corpus.h"
#include "encode/delta_encoder.h"
#include "encode/quantize.h"
#include "support/reference_delta.h"
#include "testdata/photos.h"

namespace yafa::bench {
namespace {

constexpr int kWidth = 320, kHeight = 256;

struct DeltaCase {
    std::string name;
    int depth = 0;
    // Each buffer holds its planes one after the other, kHeight rows to a plane; the plain search
    // finds its columns by that layout.
    std::vector<Bytes> planes;  // each frame's plane buffer
};

// The first two frames have no image two frames back and are not encoded, so they are left out of
// the pixel count: 16 frames count as 320 * 256 * 14 = 1146880 pixels. At least three frames are
// needed for any work.
void RegisterDelta(const std::shared_ptr<DeltaCase>& c) {
    const int64_t pixels = int64_t(kWidth) * kHeight * int64_t(c->planes.size() - 2);
    auto encode = [c] {
        for (size_t n = 2; n < c->planes.size(); ++n) {
            auto frame = encode::EncodeDelta(c->planes[n - 2], c->planes[n], kWidth, kHeight, c->depth, 1);
            benchmark::DoNotOptimize(frame);
        }
    };
    auto plain = [c] {
        const size_t rowBytes = size_t(writer::RowBytes(kWidth));
        size_t total = 0;
        for (size_t n = 2; n < c->planes.size(); ++n) {
            for (size_t p = 0; p < size_t(c->depth); ++p) {
                // With rows of 40 bytes, plane 2 starts at 2 * 256 * 40 = 20480. A column is one
                // byte wide and steps down by rowBytes.
                const size_t first = p * size_t(kHeight) * rowBytes;
                for (size_t col = 0; col < rowBytes; ++col) {
                    total += test::ReferenceShortestColumn(&c->planes[n - 2][first + col], &c->planes[n][first + col],
                                                           rowBytes, kHeight, 1);
                }
            }
        }
        // The sum has no use of its own; it keeps the compiler from dropping the searches.
        benchmark::DoNotOptimize(total);
    };
    RegisterPair("EncodeDelta/" + c->name, pixels, encode, {{"plain", plain}});
}

// Gives either all the frames or none, so one failed load leaves out the photograph cases rather
// than shortening them.
std::vector<encode::RgbImage> PhotoPan(int frames) {
    std::vector<encode::RgbImage> out;
    const auto names = testdata::PhotoNames();
    if (names.empty()) return out;
    for (int n = 0; n < frames; ++n) {
        auto frame = testdata::LoadPhotoPan(names[0], kWidth, kHeight, n, 2);
        if (!frame) return {};
        out.push_back(std::move(*frame));
    }
    return out;
}

}  // namespace

void RegisterCreateBenchmarks() {
    auto cartoon = std::make_shared<DeltaCase>();
    cartoon->name = "cartoon_ham6_320x256";
    cartoon->depth = 6;
    cartoon->planes = Ham6Delta().images;
    RegisterDelta(cartoon);

    // Shared, because the registered functions run after this function has returned and would
    // otherwise each need a copy of the images.
    const auto photos = std::make_shared<std::vector<encode::RgbImage>>(PhotoPan(8));
    if (photos->empty()) return;
    const int64_t pixels = int64_t(kWidth) * kHeight * int64_t(photos->size());
    for (bool dither : {false, true}) {
        RegisterPair(std::string("QuantizeFrames/photo_pan_320x256_256") + (dither ? "_dither" : ""), pixels,
                     [photos, dither] {
                         std::vector<encode::QuantizedFrame> out;
                         std::string error;
                         benchmark::DoNotOptimize(encode::QuantizeFrames(*photos, 256, dither, 1, out, error));
                     },
                     {});
    }
    std::vector<encode::QuantizedFrame> quantized;
    std::string error;
    // 32 colours are what 5 planes can index, so this number, the depth below and the one given to
    // PlanarFromChunky change together.
    if (!encode::QuantizeFrames(*photos, 32, false, 1, quantized, error)) return;
    auto pan = std::make_shared<DeltaCase>();
    pan->name = "photo_pan_320x256_d5";
    pan->depth = 5;
    for (const auto& q : quantized) pan->planes.push_back(writer::PlanarFromChunky(q.indices, kWidth, kHeight, 5));
    RegisterDelta(pan);
}

}  // namespace yafa::bench

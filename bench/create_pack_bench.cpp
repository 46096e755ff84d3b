// The packing of yafa create on a long GIF-like animation, every layout the
// writer compares included: LayOut/<packer>/<frames>x<width>x<height> with
// --pack stored, each single packer, and smallest, on every core; frames/s
// and the BODY's bytes as counters. The animation: a still backdrop of flat
// bands and dithered sky, sprites that move and a counter that changes, 32
// colours, the way screen recordings and cartoons come as GIFs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "encode/colour_encoder.h"
#include "pack/pack_smallest.h"
#include "writer/animation_layout.h"
#include "writer/frame_timing.h"

namespace yafa::bench {
namespace {

constexpr int kFrames = 120, kWidth = 320, kHeight = 200;

uint32_t Colour(int i) { return uint32_t(i * 8) << 16 | uint32_t(255 - i * 7) << 8 | uint32_t(i * 53 % 256); }

encode::RgbImage Frame(int n) {
    encode::RgbImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.rgb.resize(size_t(kWidth) * kHeight * 3);
    auto put = [&](int x, int y, int c) {
        const uint32_t rgb = Colour(c);
        uint8_t* p = &image.rgb[(size_t(y) * kWidth + size_t(x)) * 3];
        p[0] = uint8_t(rgb >> 16);
        p[1] = uint8_t(rgb >> 8);
        p[2] = uint8_t(rgb);
    };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int sky = (x * 7 + y * 13) % 5 < 2 ? 1 : 2;
            put(x, y, y < 120 ? sky + y / 30 : 8 + (x / 16 + y / 10) % 3);
        }
    }
    // Sprites moving on their own paths.
    for (int s = 0; s < 4; ++s) {
        const int cx = (40 + s * 70 + n * (s + 1) * 3) % kWidth, cy = 60 + s * 30 + (n * (s + 2)) % 20;
        for (int y = std::max(0, cy - 12); y < std::min(kHeight, cy + 12); ++y) {
            for (int x = std::max(0, cx - 12); x < std::min(kWidth, cx + 12); ++x) {
                const int dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy < 144) put(x, y, 12 + s * 4 + (dx * dx + dy * dy) / 40);
            }
        }
    }
    // A counter: digits of the frame number as blocks.
    for (int d = 0, v = n; d < 4; ++d, v /= 10) {
        for (int y = 180; y < 194; ++y) {
            for (int x = 280 - d * 10; x < 288 - d * 10; ++x) put(x, y, 28 + (v % 10 + x + y) % 4);
        }
    }
    return image;
}

struct Job {
    encode::EncodedAnimation animation;
    writer::FrameTiming timing;
};

std::shared_ptr<Job> MakeJob() {
    std::vector<encode::RgbImage> frames;
    for (int n = 0; n < kFrames; ++n) frames.push_back(Frame(n));
    auto job = std::make_shared<Job>();
    std::string error;
    auto encoded = encode::EncodeColours(frames, encode::ColourRequest{}, error);
    if (!encoded) return nullptr;
    job->animation = std::move(*encoded);
    job->timing = writer::ChooseTiming(std::vector<int64_t>(kFrames, 60));
    return job;
}

const bool kRegistered = [] {
    const std::string size = std::to_string(kFrames) + "x" + std::to_string(kWidth) + "x" + std::to_string(kHeight);
    for (FramePacker packer : {FramePacker::Stored, FramePacker::S404, FramePacker::Fast, FramePacker::Nuke,
                               FramePacker::Rake, FramePacker::Smallest}) {
        benchmark::RegisterBenchmark(
            ("LayOut/" + std::string(FramePackerName(packer)) + "/" + size).c_str(),
            [packer](benchmark::State& state) {
                static const std::shared_ptr<Job> job = MakeJob();
                if (!job) {
                    state.SkipWithError("the frames could not be encoded");
                    return;
                }
                writer::LayoutRequest request;
                request.packing = packer;
                size_t bytes = 0;
                for (auto _ : state) {
                    std::string error;
                    auto layout = writer::LayOut(job->animation, job->timing, request, error);
                    if (!layout) {
                        state.SkipWithError(error.c_str());
                        return;
                    }
                    bytes = layout->bodyBytes;
                }
                state.counters["frames/s"] =
                    benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
                state.counters["body_bytes"] = double(bytes);
            })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Iterations(2);
    }
    return true;
}();

}  // namespace
}  // namespace yafa::bench

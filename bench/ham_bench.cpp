// The HAM encoder on photographs: speed per effort level, and the PSNR it
// reaches beside the greedy encoder and (HAM8) a 256-colour quantisation.
#include <memory>
#include <string>

#include "bench/bench.h"
#include "encode/ham_encoder.h"
#include "support/ham_baselines.h"
#include "testdata/photos.h"

namespace yafa::bench {
namespace {

using encode::HamKind;

constexpr int kWidth = 320;
constexpr int kHeight = 256;

void SetPixelRate(benchmark::State& state) {
    // The library divides this count by the measured time. A frame is 0.08192 Mpx, so 10
    // iterations in 2 s give about 0.41. Called after the loop, when the number of iterations is
    // final.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

void RegisterHamBenchmarks() {
    for (const std::string& name : testdata::PhotoNames()) {
        auto photo = testdata::LoadPhoto(name, kWidth, kHeight);
        if (!photo) continue;
        // The lambdas below run after this loop has ended; each holds a share of the image and
        // keeps it alive.
        const auto image = std::make_shared<const encode::RgbImage>(std::move(*photo));
        for (const auto& [kind, label] : {std::pair{HamKind::Ham6, "ham6"}, {HamKind::Ham8, "ham8"}}) {
            // The figures beside it are worked out once, when the first run needs them.
            const auto greedy = std::make_shared<double>(0);
            const auto quantised = std::make_shared<double>(0);
            // kind is a structured binding, which not every compiler lets a lambda capture
            // directly, hence the copy by name.
            auto references = [=, kind = kind] {
                // Zero marks figures not yet worked out. The results sit behind shared pointers,
                // so whichever effort level runs first fills them in for the others of this
                // photograph and kind.
                if (*greedy != 0) return;
                const test::GreedyHam g = test::EncodeGreedyHam(*image, kind);
                *greedy = encode::Psnr(*image, encode::DecodeHam(g.frame, kWidth, kHeight, g.palette, kind));
                *quantised = encode::Psnr(*image, test::Quantise256(*image));
            };
            const std::string base = std::string("HamEncode/") + label;
            benchmark::RegisterBenchmark(("greedy/" + base + "/" + name).c_str(), [=, kind = kind](benchmark::State& state) {
                test::GreedyHam g;
                for (auto _ : state) {
                    g = test::EncodeGreedyHam(*image, kind);
                    benchmark::DoNotOptimize(g.frame.values.data());
                }
                SetPixelRate(state);
                // Worked out from the last iteration's frame, outside the timed loop.
                state.counters["psnr"] = encode::Psnr(*image, encode::DecodeHam(g.frame, kWidth, kHeight, g.palette, kind));
            });
            for (int effort = 1; effort <= 9; ++effort) {
                const std::string figure = base + "_e" + std::to_string(effort) + "/" + name;
                benchmark::RegisterBenchmark(figure.c_str(), [=, kind = kind](benchmark::State& state) {
                    // Called before the loop, so that the greedy encoding and the quantisation do
                    // not count towards the encoder's time.
                    references();
                    std::vector<uint32_t> palette;
                    encode::HamFrame frame;
                    // One frame as `yafa create` makes it: its palette, then its values.
                    for (auto _ : state) {
                        // The span covers just this one image, so the palette is fitted to it
                        // alone; the speed includes that choice as well as the coding.
                        palette = encode::ChooseHamPalette({image.get(), 1}, kind, effort);
                        frame = encode::EncodeHamFrame(*image, palette, kind, effort);
                        benchmark::DoNotOptimize(frame.values.data());
                    }
                    SetPixelRate(state);
                    const double psnr = encode::Psnr(*image, encode::DecodeHam(frame, kWidth, kHeight, palette, kind));
                    state.counters["psnr"] = psnr;
                    state.counters["greedy"] = *greedy;
                    // A difference in decibels: 36.5 against a greedy 34.0 shows as 2.5, and a
                    // negative value means the greedy encoder came closer.
                    state.counters["gain"] = psnr - *greedy;
                    // HAM8 spends 8 bits on a pixel, as an index into 256 colours does, so the two
                    // compare at equal size; HAM6 spends 6.
                    if (kind == HamKind::Ham8) {
                        state.counters["q256"] = *quantised;
                        state.counters["over_q256"] = psnr - *quantised;
                    }
                })->Unit(benchmark::kMillisecond);
            }
        }
    }
}

}  // namespace yafa::bench

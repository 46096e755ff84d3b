// The HAM encoder on photographs: speed per effort level, and the PSNR it
// reaches beside the greedy encoder, the optimum for its own palette and
// (HAM8) a 256-colour quantisation; and the row coders alone, the exact
// search beside the beam.
#include <cmath>
#include <memory>
#include <string>

#include "bench/bench.h"
#include "encode/ham_effort.h"
#include "encode/ham_encoder.h"
#include "encode/ham_exact_coder.h"
#include "encode/ham_row_coder.h"
#include "support/ham_baselines.h"
#include "testdata/photos.h"

namespace yafa::bench {
namespace {

using encode::HamKind;

constexpr int kWidth = 320;
constexpr int kHeight = 256;

// HAM8's exact search costs some milliseconds a row: its optimum is taken
// on every kSampleStep-th row, which says as much, since rows are coded alone.
constexpr int kSampleStep = 16;

void SetPixelRate(benchmark::State& state) {
    // The library divides this count by the measured time. A frame is 0.08192 Mpx, so 10
    // iterations in 2 s give about 0.41. Called after the loop, when the number of iterations is
    // final.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

double PsnrOf(uint64_t squaredError, size_t pixels) {
    if (squaredError == 0) return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 * 3.0 * double(pixels) / double(squaredError));
}

// The squared error of rows 0, step, 2 step, ... as the values show them, and
// the least error any values could give those rows with the same palette.
std::pair<uint64_t, uint64_t> RowErrors(const encode::RgbImage& image, const encode::HamFrame& frame,
                                        const std::vector<uint32_t>& palette, HamKind kind, int step) {
    const encode::RgbImage shown = encode::DecodeHam(frame, image.width, image.height, palette, kind);
    encode::HamExactCoder exact(palette, kind);
    uint64_t coded = 0, optimal = 0;
    const size_t width = size_t(image.width);
    for (size_t y = 0; y < size_t(image.height); y += size_t(step)) {
        for (size_t x = 0; x < width; ++x)
            coded += encode::HamError(shown.Pixel(int(x), int(y)), image.Pixel(int(x), int(y)));
        optimal += exact.Encode(&image.rgb[y * width * 3], image.width, nullptr);
    }
    return {coded, optimal};
}

// The row coders alone on the default effort's palette: the exact search
// beside its own plain (not vectorised) step and the beam that coded the
// default effort before it (HAM6), or effort 9's beam (HAM8, sampled rows).
void RegisterRowBenchmarks(const std::string& name, const std::shared_ptr<const encode::RgbImage>& image, HamKind kind) {
    const auto palette = std::make_shared<std::vector<uint32_t>>(encode::ChooseHamPalette({image.get(), 1}, kind, 5));
    const bool ham6 = kind == HamKind::Ham6;
    const size_t width = size_t(image->width), step = ham6 ? 1 : kSampleStep;
    const size_t rows = (size_t(image->height) + step - 1) / step, pixels = rows * width;
    auto exactError = std::make_shared<uint64_t>(0), beamError = std::make_shared<uint64_t>(0);
    auto values = std::make_shared<std::vector<uint8_t>>(width);
    auto exactOn = [=](encode::HamExactPath path) {
        encode::HamExactCoder coder(*palette, kind, path);
        uint64_t error = 0;
        for (size_t y = 0; y < size_t(image->height); y += step)
            error += coder.Encode(&image->rgb[y * width * 3], image->width, values->data());
        *exactError = error;
    };
    auto exact = [=] { exactOn(encode::HamExactPath::Best); };
    auto plain = [=] { exactOn(encode::HamExactPath::Plain); };
    const encode::HamEffort against = encode::HamEffortFor(ham6 ? 5 : 9);
    auto beam = [=] {
        encode::HamRowCoder coder(*palette, kind, against.beam, against.levels);
        uint64_t error = 0;
        for (size_t y = 0; y < size_t(image->height); y += step)
            error += coder.Encode(&image->rgb[y * width * 3], image->width, values->data());
        *beamError = error;
    };
    exact();
    beam();
    const std::string figure = ham6 ? "HamRows/ham6_exact/" : "HamRows/ham8_exact_sampled/";
    RegisterPair(figure + name, int64_t(pixels) * 3, exact, {{"beam", beam}, {"plain", plain}},
                 {{"psnr", PsnrOf(*exactError, pixels)}, {"beam_psnr", PsnrOf(*beamError, pixels)}});
}

}  // namespace

void RegisterHamBenchmarks() {
    for (const std::string& name : testdata::PhotoNames()) {
        auto photo = testdata::LoadPhoto(name, kWidth, kHeight);
        if (!photo) continue;
        const auto image = std::make_shared<const encode::RgbImage>(std::move(*photo));
        for (HamKind kind : {HamKind::Ham6, HamKind::Ham8}) RegisterRowBenchmarks(name, image, kind);
        for (const auto& [kind, label] : {std::pair{HamKind::Ham6, "ham6"}, {HamKind::Ham8, "ham8"}}) {
            // The figures beside it are worked out once, when the first run needs them.
            const auto greedy = std::make_shared<double>(0);
            const auto quantised = std::make_shared<double>(0);
            auto references = [=, kind = kind] {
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
                state.counters["psnr"] = encode::Psnr(*image, encode::DecodeHam(g.frame, kWidth, kHeight, g.palette, kind));
            });
            for (int effort = 1; effort <= 9; ++effort) {
                const std::string figure = base + "_e" + std::to_string(effort) + "/" + name;
                benchmark::RegisterBenchmark(figure.c_str(), [=, kind = kind](benchmark::State& state) {
                    references();
                    std::vector<uint32_t> palette;
                    encode::HamFrame frame;
                    // One frame as `yafa create` makes it: its palette, then its values.
                    for (auto _ : state) {
                        palette = encode::ChooseHamPalette({image.get(), 1}, kind, effort);
                        frame = encode::EncodeHamFrame(*image, palette, kind, effort);
                        benchmark::DoNotOptimize(frame.values.data());
                    }
                    SetPixelRate(state);
                    const double psnr = encode::Psnr(*image, encode::DecodeHam(frame, kWidth, kHeight, palette, kind));
                    state.counters["psnr"] = psnr;
                    state.counters["greedy"] = *greedy;
                    state.counters["gain"] = psnr - *greedy;
                    // The optimum for this palette: of the whole frame for HAM6, of sampled rows for HAM8.
                    const int step = kind == HamKind::Ham6 ? 1 : kSampleStep;
                    const auto [coded, optimal] = RowErrors(*image, frame, palette, kind, step);
                    const size_t rows = size_t((kHeight + step - 1) / step);
                    state.counters["optimal"] = PsnrOf(optimal, rows * kWidth);
                    state.counters["gap"] = PsnrOf(optimal, rows * kWidth) - PsnrOf(coded, rows * kWidth);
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

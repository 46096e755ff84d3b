// yafa-bench: every stage beside its references, then the ratios of each pair.
//
//   --yafa FILE.yafa     adds the cases of that file's own frames (repeatable)
//   --save-corpora DIR   writes the benchmark animations as YAFA files, for
//                        yafa-bench-host, and exits
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/corpus.h"
#include "samples/sample_animation.h"

namespace yafa::bench {

void Fail(const std::string& what) {
    std::fprintf(stderr, "yafa-bench: %s\n", what.c_str());
    std::exit(1);
}

void RegisterPair(const std::string& name, int64_t bytesPerRun, std::function<void()> fn,
                  std::vector<Reference> references, std::vector<std::pair<std::string, double>> extra) {
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        using Clock = std::chrono::steady_clock;
        auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        // Warm caches and code, then run each side often enough per turn
        // (about 50 us) that reading the clock costs nothing that shows.
        fn();
        for (const Reference& r : references) r.run();
        const auto start = Clock::now();
        fn();
        const double once = seconds(Clock::now() - start);
        const int runs = once > 50e-6 ? 1 : once < 50e-9 ? 1000 : int(50e-6 / once);

        double stageTime = 0;
        std::vector<double> referenceTime(references.size(), 0.0);
        auto turn = [&](const std::function<void()>& f) {
            const auto t0 = Clock::now();
            for (int i = 0; i < runs; ++i) f();
            return seconds(Clock::now() - t0);
        };
        bool stageFirst = true;
        for (auto _ : state) {
            // Each side goes first every other turn, so neither always finds the caches as the other left them.
            double t = 0;
            if (stageFirst) t = turn(fn);
            for (size_t k = 0; k < references.size(); ++k) referenceTime[k] += turn(references[k].run);
            if (!stageFirst) t = turn(fn);
            stageFirst = !stageFirst;
            stageTime += t;
            state.SetIterationTime(t);
        }
        const double bytes = double(state.iterations()) * runs * double(bytesPerRun);
        state.SetBytesProcessed(int64_t(bytes));
        for (size_t k = 0; k < references.size(); ++k) {
            state.counters["ratio_" + references[k].name] = referenceTime[k] / stageTime;
            state.counters[references[k].name + "_bytes_per_second"] = bytes / referenceTime[k];
        }
        for (const auto& [counter, value] : extra) state.counters[counter] = value;
    })->UseManualTime();
}

namespace {

// Prints the usual table, then for every figure its speed, each reference's
// and their ratio from the same loop: the median over repetitions where
// there are repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") median_[name] = run.counters;
            } else {
                single_[name] = run.counters;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::map<std::string, benchmark::UserCounters> counters = single_;
        for (const auto& [name, value] : median_) counters[name] = value;
        std::printf("\n%-48s %-8s %10s %10s %8s\n", "figure", "against", "MB/s", "ref MB/s", "ratio");
        for (const auto& [name, c] : counters) {
            const auto speed = c.find("bytes_per_second");
            if (speed == c.end()) continue;
            for (const auto& [counter, value] : c) {
                if (counter.rfind("ratio_", 0) != 0) continue;
                const std::string ref = counter.substr(6);
                const auto refSpeed = c.find(ref + "_bytes_per_second");
                std::printf("%-48s %-8s %10.1f %10.1f %8.3f\n", name.c_str(), ref.c_str(), speed->second.value / 1e6,
                            refSpeed == c.end() ? 0.0 : refSpeed->second.value / 1e6, value.value);
            }
            // Figures that take long enough to run on their own pair with
            // <reference>/<name> by name instead.
            for (const char* ref : {"onejob", "landed"}) {
                const auto other = counters.find(std::string(ref) + "/" + name);
                if (other == counters.end()) continue;
                const auto otherSpeed = other->second.find("bytes_per_second");
                if (otherSpeed == other->second.end() || otherSpeed->second.value <= 0) continue;
                std::printf("%-48s %-8s %10.1f %10.1f %8.3f\n", name.c_str(), ref, speed->second.value / 1e6,
                            otherSpeed->second.value / 1e6, speed->second.value / otherSpeed->second.value);
            }
        }
        // FAST makes a token for every literal and match of at most 18 bytes,
        // NUKE one for every literal group and match, S404 one for every
        // literal, run of 14 to 45 literals and match, LZ4 and zstd one for
        // every literal run and match of any length. B/token counts the
        // packer's packed chunks only.
        std::printf("\n%-48s %12s %12s %12s %12s %12s %12s\n", "cost per token", "B/token", "ns/token", "lz4 B/token",
                    "lz4 ns/token", "zstd B/token", "zstd ns/token");
        for (const auto& [name, c] : counters) {
            const auto per = c.find("bytes_per_token"), lz4Per = c.find("lz4_bytes_per_token");
            const auto tokens = c.find("tokens_per_byte");
            const auto zstdPer = c.find("zstd_bytes_per_token");
            const auto speed = c.find("bytes_per_second"), lz4Speed = c.find("lz4_bytes_per_second");
            const auto zstdSpeed = c.find("zstd_bytes_per_second");
            if (per == c.end() || lz4Per == c.end() || tokens == c.end() || speed == c.end() || lz4Speed == c.end() ||
                zstdPer == c.end() || zstdSpeed == c.end())
                continue;
            std::printf("%-48s %12.2f %12.2f %12.2f %12.2f %12.2f %12.2f\n", name.c_str(), per->second.value,
                        1e9 / (tokens->second.value * speed->second.value), lz4Per->second.value,
                        1e9 * lz4Per->second.value / lz4Speed->second.value, zstdPer->second.value,
                        1e9 * zstdPer->second.value / zstdSpeed->second.value);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, benchmark::UserCounters> single_;
    std::map<std::string, benchmark::UserCounters> median_;
};

void SaveCorpora(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    auto save = [&](const Animation& a, samples::Packing packing) {
        const std::string name = a.name + "_" + samples::PackingName(packing) + ".yafa";
        const Bytes file = samples::Repack(a.builder, packing);
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        std::printf("%s\n", (dir / name).c_str());
    };
    for (const Animation* a : {&Ham6Delta(), &Chunky8(), &Rgb24()}) save(*a, samples::Packing::Stored);
    for (const Animation& a : RealisticAnimations())
        for (samples::Packing p : {samples::Packing::Stored, samples::Packing::Fast, samples::Packing::Nuke,
                                   samples::Packing::Rake, samples::Packing::S404})
            save(a, p);
}

}  // namespace
}  // namespace yafa::bench

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--yafa" || arg == "--save-corpora") && i + 1 < argc) {
            if (arg == "--save-corpora") {
                yafa::bench::SaveCorpora(argv[i + 1]);
                return 0;
            }
            files.push_back(argv[++i]);
        } else if (arg.rfind("--yafa=", 0) == 0) {
            files.push_back(arg.substr(7));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    yafa::bench::RegisterStageBenchmarks();
    yafa::bench::RegisterUnpackBenchmarks();
    yafa::bench::RegisterLoadFrameBenchmarks();
    yafa::bench::RegisterCreateBenchmarks();
    yafa::bench::RegisterExportBenchmarks();
    yafa::bench::RegisterCatchUpBenchmarks();
    yafa::bench::RegisterHamBenchmarks();
    for (const std::string& file : files) yafa::bench::RegisterFileBenchmarks(file);
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    yafa::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

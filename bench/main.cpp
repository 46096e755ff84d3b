// yafa-bench: every stage beside its references, then the ratios of each pair.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

// Prints the usual table, then for every <stage>/<case> the ratio of its
// output bytes per second to each <reference>/<stage>/<case> of the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end() || run.error_occurred) continue;
            const std::string name = run.run_name.function_name;
            // With repetitions the median speaks for the run; without, the single figure.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") median_[name] = it->second.value;
            } else {
                single_[name] = it->second.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::map<std::string, double> speed = single_;
        for (const auto& [name, value] : median_) speed[name] = value;
        static const char* const kReferences[] = {"memcpy", "plain", "lz4", "zstd", "onejob", "landed"};
        std::printf("\n%-52s %-8s %12s %12s %8s\n", "figure", "against", "MB/s", "ref MB/s", "ratio");
        for (const auto& [name, value] : speed) {
            for (const char* ref : kReferences) {
                const auto other = speed.find(std::string(ref) + "/" + name);
                if (other == speed.end() || other->second <= 0) continue;
                std::printf("%-52s %-8s %12.1f %12.1f %8.3f\n", name.c_str(), ref, value / 1e6, other->second / 1e6,
                            value / other->second);
            }
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> single_;
    std::map<std::string, double> median_;
};

}  // namespace

int main(int argc, char** argv) {
    yafa::bench::RegisterStageBenchmarks();
    yafa::bench::RegisterUnpackBenchmarks();
    yafa::bench::RegisterLoadFrameBenchmarks();
    yafa::bench::RegisterExportBenchmarks();
    yafa::bench::RegisterCatchUpBenchmarks();
    yafa::bench::RegisterHamBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// Whole exports through the yafa command, as a user runs them, on photograph
// content of 640 x 480: every core (-j N, N the cores this process may use)
// beside one (-j 1, named onejob/...), and with YAFA_LANDED_TOOL set, the
// given earlier build of the command beside this one (landed/...), which
// takes no -j. Each case reports the child's CPU seconds and output bytes.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/bench.h"
#include "testdata/animations.h"

// POSIX leaves it to the program to declare this; RunTool passes it on so that the child inherits
// the environment.
extern char** environ;

namespace yafa::bench {
namespace {

namespace fs = std::filesystem;

struct Run {
    // Stays false when the child cannot be started, ends by a signal or exits with a status other
    // than 0.
    bool ok = false;
    double wallSeconds = 0, cpuSeconds = 0;
};

Run RunTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // These point into args, which therefore has to stay unchanged until the child has been
    // spawned.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Taken before the spawn, so the wall time includes starting the process, as a user would wait
    // for it.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Run run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 reports the usage of this one child, where RUSAGE_CHILDREN would add up every
        // child so far. The time of all its threads counts, so CPU seconds may exceed wall
        // seconds: four busy cores for 2 s give about 8.
        wait4(pid, &status, 0, &usage);
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// A GIF export is a single file and a PNG export a directory, whose entries are added up without
// descending further.
uint64_t OutputBytes(const std::string& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return fs::file_size(path, ec);
    uint64_t total = 0;
    for (const auto& e : fs::directory_iterator(path, ec)) total += e.file_size();
    return total;
}

// Asks for the affinity mask rather than the machine's processors, so a run pinned to 4 of 16
// cores uses -j 4.
int Cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The corpus is written once into YAFA_EXPORT_CORPUS (kept) or a directory
// of its own under the system's temporary one (removed at the end).
struct CorpusPlace {
    std::string dir;
    bool temporary = false;
    CorpusPlace() {
        if (const char* keep = std::getenv("YAFA_EXPORT_CORPUS")) {
            dir = keep;
        } else {
            // The process id keeps two runs at the same time out of each other's directory.
            dir = (fs::temp_directory_path() / ("yafa-export-bench-" + std::to_string(getpid()))).string();
            temporary = true;
        }
    }
    ~CorpusPlace() {
        std::error_code ec;
        if (temporary) fs::remove_all(dir, ec);
    }
};

const std::string& CorpusDir() {
    // Set up at the first call and destroyed at normal program exit. The benchmarks run long after
    // registration and still need the files, so the directory must not go earlier.
    static const CorpusPlace place;
    return place.dir;
}

struct Case {
    std::string name;  // <Export kind>/<content>
    std::string file;
    std::string extension;  // "" for a directory of PNG frames
    // Counted over all frames: 640 * 480 * 100 = 30720000.
    int64_t pixels = 0;
};

void RegisterRun(const std::string& name, const Case& c, const std::string& tool, std::vector<std::string> extra) {
    // Captures copies, since the cases live in vectors that are gone by the time the benchmark
    // runs.
    benchmark::RegisterBenchmark(name.c_str(), [c, tool, extra, name](benchmark::State& state) {
        // Only the last part of the name is kept, so ExportGif/pan_640x480x100 and its onejob/ and
        // landed/ forms all write pan_640x480x100_out.gif, one after the other.
        const std::string out = (fs::path(CorpusDir()) / (fs::path(name).filename().string() + "_out" + c.extension)).string();
        std::vector<std::string> args = {tool, "export", c.file, "-o", out};
        args.insert(args.end(), extra.begin(), extra.end());
        double cpu = 0;
        for (auto _ : state) {
            const Run run = RunTool(args);
            if (!run.ok) {
                state.SkipWithError(("export failed: " + name).c_str());
                break;
            }
            // The work happens in another process, whose CPU time the library does not see by
            // itself, so the measured wall time is handed over.
            state.SetIterationTime(run.wallSeconds);
            cpu += run.cpuSeconds;
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * c.pixels * 4);
        state.counters["cpu_s"] = benchmark::Counter(cpu / double(std::max<int64_t>(1, state.iterations())));
        state.counters["out_bytes"] = benchmark::Counter(double(OutputBytes(out)));
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
}

}  // namespace

void RegisterExportBenchmarks() {
    const int width = 640, height = 480;
    struct Content {
        std::string name;
        std::optional<writer::Bytes> (*make)(const std::string&, int, int, int);
        int frames;
    };
    const Content contents[] = {{"palette", &testdata::PaletteAnimation, 100},
                                {"pan", &testdata::PanAnimation, 100},
                                {"ball", &testdata::BallAnimation, 100}};
    std::error_code ec;
    fs::create_directories(CorpusDir(), ec);
    std::vector<Case> pngs, gifs;
    for (const Content& content : contents) {
        const std::string tag = content.name + "_640x480x" + std::to_string(content.frames);
        const std::string path = (fs::path(CorpusDir()) / (tag + ".yafa")).string();
        // A file already there is used as it is. After a change to the generators a kept corpus
        // has to be emptied; another size or frame count gives another name.
        if (!fs::exists(path)) {
            const auto bytes = content.make("Garden", width, height, content.frames);
            if (!bytes) continue;
            // The stream is a temporary, closed at the end of this statement, so the file is
            // complete before any export reads it.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                        std::streamsize(bytes->size()));
        }
        const int64_t pixels = int64_t(width) * height * content.frames;
        pngs.push_back({"ExportPng/" + tag, path, "", pixels});
        gifs.push_back({"ExportGif/" + tag, path, ".gif", pixels});
    }
    const std::string jobs = std::to_string(Cores());
    const char* landed = std::getenv("YAFA_LANDED_TOOL");
    for (const std::vector<Case>* cases : {&pngs, &gifs}) {
        for (const Case& c : *cases) {
            RegisterRun(c.name, c, YAFA_TOOL_PATH, {"-j", jobs});
            RegisterRun("onejob/" + c.name, c, YAFA_TOOL_PATH, {"-j", "1"});
            if (landed != nullptr) RegisterRun("landed/" + c.name, c, landed, {});
        }
    }
}

}  // namespace yafa::bench

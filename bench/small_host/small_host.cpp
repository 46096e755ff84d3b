// yafa-bench-host: forward play of YAFA files in a small process of its own,
// the way a host that plays one animation meets yafa.zvp: a fresh heap, the
// plug-in loaded with dlopen. Each frame's LoadFrame alternates with a memcpy
// of its pixel buffer; the counters give the page faults and the heap
// allocations (every one in the process, the plug-in's included) per frame.
//
//   yafa-bench-host --yafa FILE.yafa [--yafa ...] [benchmark options]
//
// One file per run keeps the heap as fresh as a host's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/file_host.h"
#include "host/plugin_loader.h"

// Every heap call of the process passes here on its way to the C library.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
uint64_t gAllocations = 0;
}

extern "C" {
void* malloc(size_t n) {
    ++gAllocations;
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    ++gAllocations;
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    ++gAllocations;
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    ++gAllocations;
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** p, size_t alignment, size_t n) {
    ++gAllocations;
    *p = __libc_memalign(alignment, n);
    return *p == nullptr ? ENOMEM : 0;
}
void free(void* p) { __libc_free(p); }
}

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "yafa-bench-host: %s\n", what.c_str());
    std::exit(1);
}

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Player {
    yafa::host::LoadedPlugin plugin;
    yafa::host::FileHost fileHost{10};
};

Player& ThePlayer() {
    static Player player;
    return player;
}

void RegisterFile(const std::string& path) {
    Player& p = ThePlayer();
    const yafa::host::PluginApi& api = p.plugin.api();
    OpenAnimControl control{};
    YafaAnim* anim = api.OpenAnim(path.c_str(), &control);
    if (anim == nullptr) Fail("yafa.zvp refused " + path);
    const int32_t frames = control.frameCount;
    const size_t bytes = size_t(control.width) * size_t(control.height) * 4;
    const std::string name = "LoadFrame/" + std::filesystem::path(path).stem().string() + "_forward";

    benchmark::RegisterBenchmark(name.c_str(), [api, anim, frames, bytes](benchmark::State& state) {
        using Clock = std::chrono::steady_clock;
        auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        // The copy's blocks are touched once here, so it faults no more.
        auto* from = static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
        auto* to = static_cast<uint8_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096));
        std::memset(from, 1, bytes);
        std::memset(to, 0, bytes);
        int32_t next = 0;
        auto load = [&] {
            LoadFrameControl lf{};
            void* pixels = api.LoadFrame(anim, next, &lf);
            if (pixels == nullptr) Fail("LoadFrame failed");
            benchmark::DoNotOptimize(pixels);
            api.FreeFrame(pixels);
            if (++next == frames) next = 0;
        };
        // One pass through the animation first: buffers that grow to their size stay out of the figures.
        for (int32_t i = 0; i < frames; ++i) load();

        double loadTime = 0, copyTime = 0;
        const long faults = MinorFaults();
        const uint64_t allocations = gAllocations;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            load();
            const auto t1 = Clock::now();
            std::memcpy(to, from, bytes);
            benchmark::DoNotOptimize(to);
            const auto t2 = Clock::now();
            loadTime += seconds(t1 - t0);
            copyTime += seconds(t2 - t1);
            state.SetIterationTime(seconds(t1 - t0));
        }
        const double n = double(state.iterations());
        state.counters["allocations_per_frame"] = double(gAllocations - allocations) / n;
        state.counters["minflt_per_frame"] = double(MinorFaults() - faults) / n;
        state.SetBytesProcessed(int64_t(n * double(bytes)));
        state.counters["ratio_memcpy"] = copyTime / loadTime;
        state.counters["memcpy_bytes_per_second"] = n * double(bytes) / copyTime;
        std::free(from);
        std::free(to);
    })->UseManualTime();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--yafa" && i + 1 < argc) {
            files.push_back(argv[++i]);
        } else if (arg.rfind("--yafa=", 0) == 0) {
            files.push_back(arg.substr(7));
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (files.empty()) Fail("give the animations to play with --yafa FILE.yafa");
    Player& p = ThePlayer();
    if (!p.plugin.Load(yafa::host::DefaultPluginPath())) Fail(p.plugin.error());
    PluginInfo info{};
    info.hostVersion = 10;
    p.plugin.api().InitPlugin(&info, p.fileHost.services());
    for (const std::string& file : files) RegisterFile(file);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

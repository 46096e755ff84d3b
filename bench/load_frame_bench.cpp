// Whole LoadFrame calls through yafa.zvp, loaded as a host loads it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/bench.h"
#include "bench/corpus.h"
#include "host/file_host.h"
#include "host/plugin_loader.h"
#include "samples/sample_animation.h"

namespace yafa::bench {
namespace {

// The plug-in, its host and the files, kept for the whole run.
struct Session {
    host::LoadedPlugin plugin;
    host::FileHost fileHost{10};
    std::filesystem::path dir;
    ~Session() {
        std::error_code ignored;
        // remove_all gets an error_code so that a failed removal is dropped quietly; an exception
        // leaving a destructor would end the program.
        std::filesystem::remove_all(dir, ignored);
    }
};

Session& TheSession() {
    // Built on the first call and destroyed at exit. Fail ends in std::exit, which destroys
    // statics too, so the temporary directory also goes after a failed run.
    static Session session;
    return session;
}

// LoadFrame/<name>_forward plays the file on, frame after frame, beside a
// memcpy of the pixel buffer; with seek, LoadFrame/<name>_seek too.
void RegisterLoadFrame(const std::string& name, const std::filesystem::path& path, bool seek) {
    const host::PluginApi& api = TheSession().plugin.api();
    OpenAnimControl control{};
    YafaAnim* anim = api.OpenAnim(path.c_str(), &control);
    if (anim == nullptr) Fail("yafa.zvp refused " + path.string());
    const int32_t frames = control.frameCount;
    // Widening the first factor makes the whole product 64-bit; 640 x 480 gives 1228800 bytes a
    // frame.
    const int64_t bytes = int64_t(control.width) * control.height * 4;

    // RegisterPair copies the function it is given, so the position lives behind a shared_ptr: the
    // copies advance the same one, through warm-up and timed turns alike.
    auto next = std::make_shared<int32_t>(0);
    auto load = [api, anim](int32_t n) {
        LoadFrameControl lf{};
        void* pixels = api.LoadFrame(anim, n, &lf);
        if (pixels == nullptr) Fail("LoadFrame failed");
        benchmark::DoNotOptimize(pixels);
        api.FreeFrame(pixels);
    };
    RegisterPair("LoadFrame/" + name + "_forward", bytes, [load, next, frames] {
        load(*next);
        // With 8 frames the calls ask for 0 to 7 and then 0 again, so one load in 8 is a jump back
        // to the start.
        if (++*next == frames) *next = 0;
    }, {MemcpyReference(size_t(bytes))});
    // After a frame in the middle the decoder stands just behind it, so asking
    // for it again goes back every time.
    if (seek) RegisterPair("LoadFrame/" + name + "_seek", bytes, [load, frames] { load(frames / 2); }, {MemcpyReference(size_t(bytes))});
}

void RegisterAnimation(const Animation& animation, samples::Packing packing, bool seek) {
    const std::string name = animation.name + (packing == samples::Packing::Stored ? "" : std::string("_") + samples::PackingName(packing));
    const std::filesystem::path path = TheSession().dir / (name + ".yafa");
    const Bytes file = samples::Repack(animation.builder, packing);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // RegisterLoadFrame opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    RegisterLoadFrame(name, path, seek);
}

Session& StartedSession() {
    Session& s = TheSession();
    // A filled dir marks the session as started, so both registering functions can call this
    // freely and the plug-in is loaded and initialised once.
    if (!s.dir.empty()) return s;
    s.dir = std::filesystem::temp_directory_path() / ("yafa-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(s.dir);
    if (!s.plugin.Load(host::DefaultPluginPath())) Fail(s.plugin.error());
    PluginInfo info{};
    info.hostVersion = 10;
    s.plugin.api().InitPlugin(&info, s.fileHost.services());
    return s;
}

}  // namespace

void RegisterLoadFrameBenchmarks() {
    StartedSession();
    RegisterAnimation(Ham6Delta(), samples::Packing::Stored, true);
    RegisterAnimation(Chunky8(), samples::Packing::Fast, true);
    RegisterAnimation(Rgb24(), samples::Packing::S404, true);
    for (const Animation& a : RealisticAnimations()) {
        RegisterAnimation(a, samples::Packing::Fast, false);
        // Only names holding ham6 go on; with the Fast file above they then have all five
        // packings.
        if (a.name.find("ham6") == std::string::npos) continue;
        for (samples::Packing p : {samples::Packing::Stored, samples::Packing::Nuke, samples::Packing::Rake, samples::Packing::S404})
            RegisterAnimation(a, p, false);
    }
}

void RegisterFileLoadFrame(const std::string& name, const std::string& path) {
    StartedSession();
    RegisterLoadFrame(name, path, false);
}

}  // namespace yafa::bench

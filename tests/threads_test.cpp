// Several animations played at once on several threads, one handle each,
// through yafa.zvp loaded as a host loads it: every frame is the one a single
// thread gets. CI runs this in a ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/file_host.h"
#include "host/plugin_loader.h"
#include "support/hosted_plugin.h"
#include "support/hostile_fixtures.h"
#include "support/temp_dir.h"

namespace yafa::test {
namespace {

using writer::Bytes;

struct Played {
    std::vector<Bytes> frames;  // empty where LoadFrame gave null
    bool opened = false;
};

// Every frame forwards, a jump back to frame 1, palette indices of the last
// frame where there are any, and every frame again.
Played Play(const host::PluginApi& api, const std::string& path) {
    Played out;
    OpenAnimControl open{};
    YafaAnim* anim = api.OpenAnim(path.c_str(), &open);
    if (anim == nullptr) return out;
    out.opened = true;
    const int32_t n = open.frameCount;
    const size_t pixels = size_t(open.width) * size_t(open.height);
    std::vector<std::pair<int32_t, bool>> requests;
    for (int32_t f = 0; f < n; ++f) requests.push_back({f, false});
    if (n > 1) requests.push_back({1, false});
    requests.push_back({n - 1, true});
    for (int32_t f = 0; f < n; ++f) requests.push_back({f, false});
    for (const auto& [frame, indices] : requests) {
        LoadFrameControl control{};
        control.requestFlags = indices ? REQUEST_PALETTE_INDICES : 0;
        auto* p = static_cast<const uint8_t*>(api.LoadFrame(anim, frame, &control));
        out.frames.emplace_back();
        if (p == nullptr) continue;
        out.frames.back().assign(p, p + pixels * (indices ? 1 : 4));
        if (indices && control.palette != nullptr) {
            const auto* palette = reinterpret_cast<const uint8_t*>(control.palette);
            out.frames.back().insert(out.frames.back().end(), palette, palette + 256 * 4);
        }
        api.FreeFrame(const_cast<uint8_t*>(p));
        api.GetFrameDelay(anim, frame);
    }
    api.CloseAnim(anim);
    return out;
}

TEST(Threads, OneHandleEachGivesTheFramesOfOneThread) {
    TempDir dir;
    std::vector<std::string> paths;
    for (const std::string& name : FixtureNames()) paths.push_back(dir.Write(name + ".yafa", MakeFixture(name).file));

    HostedPlugin hosted;
    ASSERT_TRUE(hosted.Start()) << hosted.plugin.error();
    const host::PluginApi& api = hosted.api();

    std::vector<Played> single;
    for (const std::string& path : paths) {
        single.push_back(Play(api, path));
        ASSERT_TRUE(single.back().opened) << path;
    }

    // Each file on two threads at once, each thread going through several files.
    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (size_t i = size_t(t) % 2; i < paths.size(); i += 2) {
                    const size_t f = (i + size_t(t) / 2 + size_t(round)) % paths.size();
                    const Played got = Play(api, paths[f]);
                    if (!got.opened || got.frames != single[f].frames) ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(host::FileHost::openFiles(), 0);
    api.ClosePlugin();
}

}  // namespace
}  // namespace yafa::test

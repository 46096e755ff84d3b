// One memory budget per handle, over everything it holds at once, measured
// block by block through the plug-in's allocator: headers beyond it are
// refused at once, files within it never make the handle hold more, plane
// buffers hold only the planes that are read, and forward play allocates
// nothing per frame but the pixel buffer the host receives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "container/yafa_anim.h"
#include "support/frame_requests.h"
#include "support/heap_watch.h"
#include "support/hostile_fixtures.h"
#include "support/plugin_fixture.h"
#include "writer/yafa_writer.h"

namespace yafa::test {
namespace {

using writer::AppendBE16;
using writer::AppendBE32;
using writer::Bytes;

constexpr auto kAtOnce = std::chrono::milliseconds(500);
constexpr size_t kSmall = 64 * 1024;

struct Header {
    uint16_t width, height, depth, frames, mode, flags;
};

// INFO, a PROF of frames ends 4 bytes apart, and a BODY of 4 bytes a frame:
// 58 bytes for one frame.
Bytes TinyFile(const Header& h, uint8_t fill = 0) {
    Bytes body = {'Y', 'A', 'F', 'A'};
    Bytes info;
    for (uint16_t v : {h.width, h.height, h.depth, uint16_t(1), h.frames, h.mode, h.flags}) AppendBE16(info, v);
    writer::AppendChunk(body, "INFO", info);
    Bytes prof;
    for (uint32_t f = 1; f <= h.frames; ++f) AppendBE32(prof, 4 * f);
    writer::AppendChunk(body, "PROF", prof);
    writer::AppendChunk(body, "BODY", Bytes(4 * size_t(h.frames), fill));
    Bytes file = {'F', 'O', 'R', 'M'};
    AppendBE32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The issue's own file: 58 bytes of a depth-32 planar delta animation at
// 16383 x 16383 made an export hold 8.26 GiB, 32 planes reserved and cleared.
TEST(MemoryBudget, HeadersBeyondTheBudgetAreRefusedAtOnce) {
    const Header cases[] = {
        {16383, 16383, 32, 1, YAFA_MODE_PLANAR, YAFA_FLAG_DELTA},
        {16384, 16384, 24, 1, YAFA_MODE_CHUNKY, 0},
        {12000, 12000, 8, 1, YAFA_MODE_PLANAR, YAFA_FLAG_DELTA},
        {12500, 12500, 8, 1, YAFA_MODE_CHUNKY, YAFA_FLAG_DELTA},
        {14000, 14000, 8, 1, YAFA_MODE_PLANAR, YAFA_FLAG_HAM | YAFA_FLAG_FRAME_PALETTE},
        {65535, 65535, 0, 1, YAFA_MODE_PLANAR, 0},
    };
    for (const Header& h : cases) {
        SCOPED_TRACE(std::to_string(h.width) + " x " + std::to_string(h.height) + " depth " + std::to_string(h.depth));
        const Bytes file = TinyFile(h);
        EXPECT_EQ(file.size(), 58u);
        PluginFixture fx;
        HeldBytes held;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(fx.Open(file), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce);
        EXPECT_LT(held.peak(), sizeof(YafaAnim) + kSmall);
        EXPECT_EQ(fx.host.openFiles(), 0);
    }
}

// Where the output reads them: a full frame's layout, the conversion buffer.
struct Need {
    Header header;
    uint64_t planes;  // bytes of one plane buffer
    uint64_t frame;   // a padded full frame and the conversion buffer
};

// Every frame, forwards, backwards and again; the peak of what the handle
// holds is its fixed part (planes, pixel buffer) and one full frame.
TEST(MemoryBudget, FilesWithinTheBudgetHoldNoMore) {
    const uint64_t px = 2048 * 2048;
    const Need cases[] = {
        // Depth 32: eight planes are read, and the output is black, so no
        // conversion and no padding.
        {{2048, 2048, 32, 4, YAFA_MODE_PLANAR, YAFA_FLAG_DELTA}, 8 * 2048 * 256, 0},
        {{2048, 2048, 8, 4, YAFA_MODE_PLANAR, YAFA_FLAG_DELTA}, 8 * 2048 * 256, 2 * px},
        {{2048, 2048, 5, 4, YAFA_MODE_PLANAR, YAFA_FLAG_DELTA | YAFA_FLAG_ONE_FULL}, 5 * 2048 * 256, px + 5 * px / 8},
        {{2048, 2048, 24, 4, YAFA_MODE_CHUNKY, YAFA_FLAG_DELTA}, 8 * 2048 * 256, px},
        {{2048, 2048, 24, 4, YAFA_MODE_CHUNKY, 0}, 0, 3 * px},
        {{2048, 2048, 0, 4, YAFA_MODE_PLANAR, YAFA_FLAG_DELTA}, 0, 0},
    };
    for (const Need& c : cases) {
        const Header& h = c.header;
        SCOPED_TRACE("depth " + std::to_string(h.depth) + " mode " + std::to_string(h.mode) + " flags " +
                     std::to_string(h.flags));
        PluginFixture fx;
        HeldBytes held;
        YafaAnim* anim = fx.Open(TinyFile(h, 0x5A));
        ASSERT_NE(anim, nullptr);
        EXPECT_EQ(anim->planeBufferSize, c.planes);
        EXPECT_LE(held.now(), sizeof(YafaAnim) + 4 * h.frames + 2 * c.planes + kSmall) << "after open";
        for (int32_t f : {0, 1, 2, 3, 2, 0, 3}) EXPECT_FALSE(fx.LoadRgb(anim, f).empty()) << f;
        const uint64_t most = sizeof(YafaAnim) + 4 * h.frames + 2 * c.planes + 4 * px + c.frame + kSmall;
        EXPECT_LE(held.peak(), most);
        EXPECT_LE(held.peak(), kHandleBudget);
        fx.Close(anim);
        EXPECT_EQ(held.now(), 0u);
    }
}

// The largest square image of 8-plane deltas that opens: a pixel buffer (4
// bytes a pixel), two plane buffers (2), a full frame (1), its packed input
// (1) and its conversion (1), and the XPKF margin; 16 more pixels a side
// are refused.
TEST(MemoryBudget, TheBoundaryLiesWhereTheBudgetSays) {
    auto opens = [](uint16_t side) {
        PluginFixture fx;
        return fx.Open(TinyFile({side, side, 8, 1, YAFA_MODE_PLANAR, YAFA_FLAG_DELTA})) != nullptr;
    };
    EXPECT_TRUE(opens(10912));
    EXPECT_FALSE(opens(10928));
}

// Depth 0 has no planes: its frames cost their pixel buffer and nothing per
// pixel besides, even the hundreds decoded without output to reach the last.
TEST(MemoryBudget, FramesOfNoPlanesCostOnlyTheirPixels) {
    for (uint16_t flags : {uint16_t(0), uint16_t(YAFA_FLAG_DELTA)}) {
        SCOPED_TRACE(flags);
        const Header h{2048, 2048, 0, 1000, YAFA_MODE_PLANAR, flags};
        PluginFixture fx;
        YafaAnim* anim = fx.Open(TinyFile(h));
        ASSERT_NE(anim, nullptr);
        anim->palette[0] = 0x123456;
        HeldBytes held;
        const auto start = std::chrono::steady_clock::now();
        const auto last = fx.LoadRgb(anim, 999);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(last, std::vector<uint32_t>(size_t(2048) * 2048, 0x123456u));
        EXPECT_LE(held.peak(), size_t(2048) * 2048 * 4 + kSmall);
    }
}

class ForwardPlay : public ::testing::TestWithParam<std::string> {};

// After one pass has grown the working blocks, every LoadFrame of forward
// play makes one allocation, the pixel buffer, and the handle holds no more.
TEST_P(ForwardPlay, AllocatesOnlyThePixelBufferPerFrame) {
    const NamedAnimation a = MakeFixture(GetParam());
    PluginFixture fx;
    HeldBytes held;
    YafaAnim* anim = fx.Open(a.file);
    ASSERT_NE(anim, nullptr);
    const int32_t frames = anim->frameCount;
    for (int32_t f = 0; f < frames; ++f) ASSERT_FALSE(fx.LoadRgb(anim, f).empty());
    const size_t warm = held.now();
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t f = 0; f < frames; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f));
            LoadFrameControl control{};
            AllocationCounter counter;
            void* pixels = LoadFrame(anim, f, &control);
            ASSERT_NE(pixels, nullptr);
            EXPECT_EQ(counter.calls(), 1);
            EXPECT_EQ(held.now(), warm + size_t(anim->width) * size_t(anim->height) * 4);
            FreeFrame(pixels);
        }
    }
    fx.Close(anim);
    EXPECT_EQ(held.now(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ForwardPlay, ::testing::ValuesIn(FixtureNames()),
                         [](const auto& param) { return FixtureTestName(param.param); });

}  // namespace
}  // namespace yafa::test

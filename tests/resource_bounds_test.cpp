// Headers that ask for huge amounts of memory or work. Each case finishes
// fast with null or a frame, and no single allocation passes 2 GiB; the rule
// that keeps it so is stated with each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "container/yafa_anim.h"
#include "writer/yafa_writer.h"
#include "support/heap_watch.h"
#include "support/plugin_fixture.h"
#include "unpack/xpkf.h"

namespace yafa::test {
namespace {

using writer::AppendBE16;
using writer::AppendBE32;
using writer::Bytes;
using writer::YafaBuilder;

constexpr size_t kTwoGiB = size_t{1} << 31;
constexpr auto kTimeLimit = std::chrono::seconds(10);

// Runs body, then checks the time it took and the largest allocation made
// (where the build can see allocation sizes) against most.
template <typename Body>
void WithinBounds(size_t most, Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    size_t largest = 0;
    {
        LargestAllocation watch;
        body();
        largest = watch.bytes();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kTimeLimit);
    if (LargestAllocation::Available()) {
        EXPECT_LE(largest, most);
        EXPECT_LT(largest, kTwoGiB);
    }
}

// The file is handed to the host before the watch starts, so that only the
// plug-in's own allocations count.
struct Session {
    explicit Session(const Bytes& file) { fx.host.AddFile("a", file); }
    ~Session() { CloseAnim(anim); }
    YafaAnim* Open() {
        OpenAnimControl control{};
        return anim = OpenAnim("a", &control);
    }
    PluginFixture fx;
    YafaAnim* anim = nullptr;
};

YafaBuilder SmallPlanar(int frames) {
    YafaBuilder b;
    b.info = {16, 4, 1, 1, uint16_t(frames), YAFA_MODE_PLANAR, 0};
    b.palette = {0x102030, 0xFFFFFF};
    return b;
}

// Rule: OpenAnim refuses an image whose pixel buffer (4 bytes a pixel),
// plane buffers and one full frame would pass the handle's budget of 1 GiB,
// before allocating anything but the handle.
TEST(ResourceBounds, LargestImageIsRefusedAtOpen) {
    struct Case {
        uint16_t depth, mode, flags;
    };
    const Case cases[] = {{8, YAFA_MODE_PLANAR, 0},
                          {24, YAFA_MODE_CHUNKY, 0},
                          {8, YAFA_MODE_CHUNKY, YAFA_FLAG_DELTA},
                          {6, YAFA_MODE_PLANAR, YAFA_FLAG_HAM | YAFA_FLAG_DELTA | YAFA_FLAG_FRAME_PALETTE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        YafaBuilder b;
        b.info = {65535, 65535, c.depth, 1, 2, c.mode, c.flags};
        b.frames = {Bytes(16, 0xAB), Bytes(16, 0xCD)};
        const Bytes file = b.Build();
        Session s(file);
        WithinBounds(sizeof(YafaAnim) + 4096, [&] { EXPECT_EQ(s.Open(), nullptr); });
        EXPECT_EQ(s.fx.host.openFiles(), 0);
    }
}

// Rule: the frame table's values place and size frames, but a frame is read
// only as far as the file delivers (blocks grow from 1 MiB as bytes arrive),
// a frame that starts past the 32-bit positions of the host fails, and the
// table's declared chunk size is not used to reserve anything.
TEST(ResourceBounds, FrameTableClaimingGigabytes) {
    YafaBuilder b = SmallPlanar(4);
    b.writeProf = false;
    Bytes prof;
    for (uint32_t end : {0x40000000u, 0x80000000u, 0xC0000000u, 0xFFFFFFFFu}) AppendBE32(prof, end);
    b.extraChunks = {{"PROF", prof}};
    b.frames = {Bytes(8, 0xF0)};
    Bytes file = b.Build();
    // The PROF chunk's own size claims almost 4 GiB too.
    const auto at = std::search(file.begin(), file.end(), prof.begin(), prof.end()) - 4;
    std::fill(at, at + 4, 0xFF);
    Session s(file);
    PluginFixture& fx = s.fx;
    WithinBounds(size_t{3} << 20, [&] {
        YafaAnim* anim = s.Open();
        ASSERT_NE(anim, nullptr);
        // Frames 0 and 1 start inside the host's reach and read as zero where
        // the file has nothing; frames 2 and 3 start beyond it.
        const auto first = fx.LoadRgb(anim, 0);
        ASSERT_EQ(first.size(), 64u);
        EXPECT_EQ(first[0], 0xFFFFFFu);
        EXPECT_EQ(first[63], 0x102030u);
        EXPECT_EQ(fx.LoadRgb(anim, 1), std::vector<uint32_t>(64, 0x102030u));
        EXPECT_TRUE(fx.LoadRgb(anim, 2).empty());
        EXPECT_TRUE(fx.LoadRgb(anim, 3).empty());
    });
}

// Rule: an S404 frame's unpacked length must stay below 2^31 and within 256
// bytes for each byte of stream the file delivers, plus 256, before the
// output block is allocated.
TEST(ResourceBounds, S404LengthOfTwoGigabytes) {
    for (uint32_t frameSize : {32u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(frameSize);
        YafaBuilder b = SmallPlanar(1);
        Bytes frame = {'S', '4', '0', '4'};
        AppendBE32(frame, 0);
        AppendBE32(frame, 0x7FFFFFFF);
        AppendBE32(frame, 10);
        frame.resize(32, 0x55);
        b.frames = {frame};
        b.writeProf = false;
        Bytes prof;
        AppendBE32(prof, frameSize);
        b.extraChunks = {{"PROF", prof}};
        const Bytes file = b.Build();
        Session s(file);
        WithinBounds(size_t{2} << 20, [&] {
            YafaAnim* anim = s.Open();
            ASSERT_NE(anim, nullptr);
            EXPECT_TRUE(s.fx.LoadRgb(anim, 0).empty());
        });
    }
}

// A container header for packer id, then count chunks of that type with
// no data, then the end chunk.
Bytes EmptyChunks(const char* id, uint8_t type, size_t count) {
    Bytes c = {'X', 'P', 'K', 'F'};
    AppendBE32(c, 0);
    c.insert(c.end(), id, id + 4);
    AppendBE32(c, 0);
    c.insert(c.end(), 20, 0);
    for (size_t i = 0; i < count; ++i) c.insert(c.end(), {type, 0, 0, 0, 0, 0, 0, 0});
    c.insert(c.end(), {XPKF_CHUNK_END, 0, 0, 0, 0, 0, 0, 0});
    return c;
}

// Rule: an empty chunk leaves the output block as it is, so a long run of
// them costs one header read each and no allocation; an empty packed chunk
// costs its (empty) input block and a decoder call that may refuse it.
TEST(ResourceBounds, ContainerOfAMillionEmptyChunks) {
    constexpr size_t kChunks = 1000000;
    for (uint8_t type : {XPKF_CHUNK_STORED, XPKF_CHUNK_PACKED}) {
        for (const char* id : {"FAST", "NUKE", "RAKE"}) {
            SCOPED_TRACE(std::string(id) + " type " + std::to_string(type));
            YafaBuilder b = SmallPlanar(1);
            b.frames = {EmptyChunks(id, type, kChunks)};
            const Bytes file = b.Build();
            Session s(file);
            WithinBounds(size_t{1} << 20, [&] {
                YafaAnim* anim = s.Open();
                ASSERT_NE(anim, nullptr);
                AllocationCounter counter;
                const auto frame = s.fx.LoadRgb(anim, 0);
                if (type == XPKF_CHUNK_STORED) {
                    // No bytes at all: the frame reads as zero.
                    EXPECT_EQ(frame, std::vector<uint32_t>(64, 0x102030u));
                    EXPECT_LT(counter.calls(), 16);
                }
            });
        }
    }
}

// Rule: every op byte of a delta moves or writes at most 127 rows, and moves
// stop at the plane's last row, so a delta frame costs no more than its op
// bytes and the image, however its counts are set.
TEST(ResourceBounds, DeltaFrameOfMaximalSkips) {
    constexpr int kWidth = 2048, kHeight = 16, kDepth = 8;
    const size_t rowBytes = size_t(writer::RowBytes(kWidth));
    // One op list that all eight planes share: in every column 255 skips of 127 rows.
    Bytes delta;
    for (int p = 0; p < 8; ++p) AppendBE32(delta, 64);
    for (int p = 0; p < 8; ++p) AppendBE32(delta, 0);
    for (size_t c = 0; c < rowBytes; ++c) {
        delta.push_back(255);
        delta.insert(delta.end(), 255, 127);
    }
    Bytes pixels(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 3);
    YafaBuilder b;
    b.info = {kWidth, kHeight, kDepth, 1, 3, YAFA_MODE_PLANAR, YAFA_FLAG_DELTA};
    b.palette.resize(256);
    for (size_t i = 0; i < 256; ++i) b.palette[i] = uint32_t(i * 0x010203);
    const Bytes full = writer::PlanarFromChunky(pixels, kWidth, kHeight, kDepth);
    b.frames = {full, full, delta};
    const Bytes file = b.Build();
    Session s(file);
    WithinBounds(size_t{1} << 20, [&] {
        YafaAnim* anim = s.Open();
        ASSERT_NE(anim, nullptr);
        const auto first = s.fx.LoadRgb(anim, 0);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(s.fx.LoadRgb(anim, 2), first);
    });
}

}  // namespace
}  // namespace yafa::test

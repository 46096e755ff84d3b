// Whole animations packed frame by frame with the project's packers decode to
// the same pixels as their stored forms.
#include <gtest/gtest.h>

#include <random>

#include "container/yafa_anim.h"
#include "host/plugin_loader.h"
#include "samples/sample_animation.h"
#include "support/delta_animation.h"
#include "support/hosted_plugin.h"
#include "support/plugin_fixture.h"
#include "support/temp_dir.h"

namespace yafa::test {
namespace {

using samples::Packing;

// Mixed varies the packing within one animation; the others use a single packer throughout.
const Packing kPackings[] = {Packing::S404, Packing::Fast, Packing::Nuke, Packing::Rake, Packing::Mixed};

// An animation whose frames are not packed yet, with a name for failure messages. The same builder
// gives the reference file and the input of Repack.
struct Stored {
    const char* what;
    writer::YafaBuilder builder;
};

// Stored animations of every frame kind: planar and chunky, HAM, true
// colour, per-frame palettes, deltas of every unit.
std::vector<Stored> StoredAnimations() {
    std::vector<Stored> all;
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(11);
    {
        writer::YafaBuilder b;
        b.info = {64, 20, 6, 2, 4, 0, YAFA_FLAG_HAM | YAFA_FLAG_FRAME_PALETTE};
        for (int n = 0; n < 4; ++n) {
            Bytes values(64 * 20);
            // Six planes hold values from 0 to 63.
            for (auto& v : values) v = uint8_t(rng() % 64);
            Bytes frame = writer::PlanarFromChunky(values, 64, 20, 6);
            // HAM with 6 planes has 16 base colours, 2^(6 - 2).
            std::vector<uint32_t> colors(16);
            for (auto& c : colors) c = rng() & 0xFFFFFF;
            const Bytes block = writer::PaletteBlock(colors, 16);
            // The palette block follows the planes in the same frame and is packed along with
            // them: 8 x 6 x 20 = 960 bytes of planes and 8 + 12 x 16 = 200 of palette.
            frame.insert(frame.end(), block.begin(), block.end());
            b.frames.push_back(frame);
        }
        all.push_back({"HAM6 with frame palettes", b});
    }
    {
        writer::YafaBuilder b;
        b.info = {50, 30, 24, 2, 3, 4, 0};
        for (int n = 0; n < 3; ++n) {
            Bytes frame(50 * 30 * 3);
            // % and * bind tighter than ^, so one ramp is shared by the three bytes of a pixel and
            // XORed with 0, 40 and 80. In frame 1, pixel 10 has the ramp value 17 and the bytes
            // 17, 57 and 65. Unlike the random frames above, this has a pattern to pack.
            for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i / 3 + size_t(n) * 7) % 256 ^ (i % 3) * 40);
            b.frames.push_back(frame);
        }
        all.push_back({"24-bit chunky", b});
    }
    // The two delta animations also differ in how many full frames they start from: none here, one
    // in the next.
    all.push_back({"chunky deltas, word units, frame palettes",
                   BuildDeltaAnimation({36, 12, 8, 4, 2, YAFA_FLAG_NO_FULL, true, 6}, 5).builder});
    all.push_back({"planar deltas, long units", BuildDeltaAnimation({64, 16, 5, 0, 4, YAFA_FLAG_ONE_FULL, false, 6}, 6).builder});
    writer::YafaBuilder sample;
    sample.info = samples::SampleInfo();
    sample.palette = samples::SamplePalette();
    sample.delays = samples::SampleDelays();
    sample.frames = samples::SampleStoredFrames();
    all.push_back({"the sample", sample});
    return all;
}

TEST(PackedAnimation, EveryPackingDecodesLikeTheStoredFrames) {
    for (const Stored& s : StoredAnimations()) {
        PluginFixture reference;
        YafaAnim* stored = reference.Open(s.builder.Build());
        ASSERT_NE(stored, nullptr) << s.what;
        std::vector<std::vector<uint32_t>> expected;
        // The expected pixels come from the same decoder reading stored frames, so a difference
        // below points to the packing or unpacking.
        for (int n = 0; n < stored->frameCount; ++n) expected.push_back(reference.LoadRgb(stored, n));
        for (Packing packing : kPackings) {
            // A new fixture for each packing, so no decoder state is carried over.
            PluginFixture fx;
            YafaAnim* anim = fx.Open(samples::Repack(s.builder, packing));
            ASSERT_NE(anim, nullptr) << s.what;
            std::vector<int> order;
            for (int n = 0; n < anim->frameCount; ++n) order.push_back(n);
            // After playing forward, the order jumps back to the middle and then to the start;
            // four frames give 0, 1, 2, 3, 2, 0. A delta frame builds on earlier ones, so going
            // back shows whether that state is rebuilt correctly.
            order.push_back(anim->frameCount / 2);
            order.push_back(0);
            for (int n : order) {
                EXPECT_EQ(fx.LoadRgb(anim, n), expected[size_t(n)])
                    << s.what << ", " << samples::PackingName(packing) << ", frame " << n;
            }
        }
    }
}

TEST(PackedAnimation, MixedSamplePlaysThroughTheLoadedPlugin) {
    TempDir dir;
    const std::string path = dir.Write("mixed.yafa", samples::MakeSampleAnimation(Packing::Mixed));
    HostedPlugin hosted;
    // Start has to succeed before api() is used.
    ASSERT_TRUE(hosted.Start()) << hosted.plugin.error();
    const host::PluginApi& api = hosted.api();
    OpenAnimControl control{};
    YafaAnim* anim = api.OpenAnim(path.c_str(), &control);
    ASSERT_NE(anim, nullptr);
    const auto palette = samples::SamplePalette();
    for (int n = 0; n < samples::kSampleFrames; ++n) {
        LoadFrameControl lf{};
        auto* pixels = static_cast<uint32_t*>(api.LoadFrame(anim, n, &lf));
        ASSERT_NE(pixels, nullptr) << n;
        // Copied first, because the buffer belongs to the plug-in and is gone after FreeFrame.
        const std::vector<uint32_t> got(pixels, pixels + samples::kSampleWidth * samples::kSampleHeight);
        api.FreeFrame(pixels);
        // The expected pixels come from the sample's own indices and palette, not from a second
        // decoding, so an error common to stored and packed frames would show here.
        EXPECT_EQ(got, Expand(samples::SampleFramePixels(n), palette)) << n;
    }
    api.CloseAnim(anim);
}

}  // namespace
}  // namespace yafa::test

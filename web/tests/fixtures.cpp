// The browser tests' native side.
//   yafa-web-fixtures write DIR   animations of every frame kind, the
//                                 benchmark corpora, damaged and refused files
//   yafa-web-fixtures large FILE  a stored 24-bit animation of about 200 MB
//   yafa-web-fixtures many-large FILE  a small file of frames that fill 1.1 GB
//   yafa-web-fixtures dump FILE…  each frame as yafa.zvp decodes it, in order:
//                                 FILE.rgba (RGBA, zeros for a frame that
//                                 fails) and FILE.ok (1 or 0 per frame)
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "host/file_host.h"
#include "host/plugin_loader.h"
#include "samples/sample_animation.h"
#include "support/hostile_fixtures.h"

namespace {

using yafa::writer::Bytes;

bool Save(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

void Put16(Bytes& file, size_t at, uint16_t v) {
    file[at] = uint8_t(v >> 8);
    file[at + 1] = uint8_t(v);
}

// The sample with FAST frames.
yafa::writer::YafaBuilder FastSample() {
    yafa::writer::YafaBuilder builder;
    builder.info = yafa::samples::SampleInfo();
    builder.palette = yafa::samples::SamplePalette();
    builder.delays = yafa::samples::SampleDelays();
    builder.frames = yafa::samples::SampleStoredFrames();
    for (size_t i = 0; i < builder.frames.size(); ++i) {
        builder.frames[i] = yafa::samples::PackFrame(builder.frames[i], yafa::samples::Packing::Fast, int(i));
    }
    return builder;
}

// Frame 3 cut to half its packed length.
Bytes DamagedFrame() {
    yafa::writer::YafaBuilder builder = FastSample();
    builder.frames[3].resize(builder.frames[3].size() / 2);
    return builder.Build();
}

// The file cut in the middle of frame 15: frames 15 to the last lie past its end.
Bytes Truncated() {
    const yafa::writer::YafaBuilder builder = FastSample();
    Bytes file = builder.Build();
    size_t after = builder.frames[15].size() / 2;
    for (size_t i = 16; i < builder.frames.size(); ++i) after += builder.frames[i].size();
    file.resize(file.size() - after - 1);
    return file;
}

// Two chunky 24-bit frames of width x height: a gradient that moves, for
// sizing the picture to the window.
Bytes Sized(int width, int height, int frames = 2) {
    yafa::writer::YafaBuilder builder;
    builder.info = {uint16_t(width), uint16_t(height), 24, 3, uint16_t(frames), 4, 0};
    for (int n = 0; n < frames; ++n) {
        Bytes frame(size_t(width) * size_t(height) * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &frame[(size_t(y) * size_t(width) + size_t(x)) * 3];
                p[0] = uint8_t(x * 255 / width + n * 40);
                p[1] = uint8_t(y * 255 / height);
                p[2] = uint8_t((x + y) % 2 ? 255 : n * 60);
            }
        }
        builder.frames.push_back(frame);
    }
    builder.delays.assign(size_t(frames), 100);
    return builder.Build();
}

// 140 S404 frames of 1920 x 1080 in one colour: a file of about a megabyte
// whose frames fill more than a gigabyte as RGBA.
Bytes ManyLargeFrames() {
    constexpr int kFrames = 140;
    yafa::writer::YafaBuilder builder;
    builder.info = {1920, 1080, 8, 3, kFrames, 4, 0};
    builder.palette.assign(256, 0x204080);
    const Bytes frame = yafa::samples::PackFrame(Bytes(size_t(1920) * 1080, 7), yafa::samples::Packing::S404, 0);
    builder.frames.assign(kFrames, frame);
    builder.delays.assign(kFrames, 2);
    return builder.Build();
}

// A PNG signature and header, named .yafa.
Bytes PngImage() {
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
}

// 13 x 7 24-bit pixels: a pixel count that is no multiple of four, for the
// RGBA conversion's last pixels.
Bytes OddSize() {
    yafa::writer::YafaBuilder builder;
    builder.info = {13, 7, 24, 3, 2, 4, 0};
    for (int n = 0; n < 2; ++n) {
        Bytes frame(13 * 7 * 3);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 37 + size_t(n) * 101);
        builder.frames.push_back(frame);
    }
    return builder.Build();
}

// Full planar frames of palette indices, each with a palette block that
// changes a few colours, no PROF (frames found by their fixed size), and
// delays of 0 that take the one before them.
Bytes PlanarFramePalettes() {
    constexpr int kWidth = 40, kHeight = 9, kDepth = 4, kFrames = 4;
    yafa::writer::YafaBuilder builder;
    builder.info = {kWidth, kHeight, kDepth, 5, kFrames, 0, 2};  // mode 0, YAFA_FLAG_FRAME_PALETTE
    builder.writeProf = false;
    for (int c = 0; c < 16; ++c) builder.palette.push_back(uint32_t(c * 0x0F0F0F));
    for (int n = 0; n < kFrames; ++n) {
        Bytes pixels(kWidth * kHeight);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 3 + size_t(n) * 5) % 16);
        Bytes frame = yafa::writer::PlanarFromChunky(pixels, kWidth, kHeight, kDepth);
        std::vector<uint32_t> colors = builder.palette;
        for (int c = 0; c < 4; ++c) colors[size_t(c + n)] = uint32_t(0x3040A0 + n * 0x201008 + c);
        const Bytes block = yafa::writer::PaletteBlock(colors, 16);
        frame.insert(frame.end(), block.begin(), block.end());
        builder.frames.push_back(frame);
    }
    builder.delays = {3, 0, 7, 0};
    return builder.Build();
}

// Chunky HAM frames of every value (HAM6 values of 64 and more included)
// and a random palette, in a size that leaves rows and columns outside the
// vector paths' bands and blocks.
Bytes ChunkyHam(int depth) {
    constexpr int kWidth = 37, kHeight = 35, kFrames = 2;
    yafa::writer::YafaBuilder builder;
    builder.info = {kWidth, kHeight, uint16_t(depth), 4, kFrames, 4, 1};  // mode 4, YAFA_FLAG_HAM
    uint32_t seed = 12345u + uint32_t(depth);
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int c = 0; c < (depth == 8 ? 64 : 16); ++c) builder.palette.push_back((next() >> 8) & 0xFFFFFFu);
    for (int n = 0; n < kFrames; ++n) {
        Bytes pixels(kWidth * kHeight);
        for (uint8_t& v : pixels) v = uint8_t(next() >> 24);
        builder.frames.push_back(pixels);
    }
    return builder.Build();
}

int Write(const std::string& dir) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const std::string& name : yafa::test::FixtureNames(true)) files.emplace_back(name, yafa::test::MakeFixture(name).file);
    using yafa::samples::Packing;
    const std::pair<const yafa::bench::Animation*, Packing> corpora[] = {
        {&yafa::bench::Ham6Delta(), Packing::Stored},
        {&yafa::bench::Chunky8(), Packing::Fast},
        {&yafa::bench::Rgb24(), Packing::S404},
    };
    for (const auto& [animation, packing] : corpora) {
        const std::string suffix = packing == Packing::Stored ? "" : std::string("_") + yafa::samples::PackingName(packing);
        files.emplace_back("corpus-" + animation->name + suffix, yafa::samples::Repack(animation->builder, packing));
    }
    files.emplace_back("damaged-frame", DamagedFrame());
    files.emplace_back("odd-size", OddSize());
    files.emplace_back("truncated", Truncated());
    for (const auto& [w, h] : {std::pair{320, 240}, std::pair{800, 600}, std::pair{1920, 1080}}) {
        files.emplace_back("size-" + std::to_string(w) + "x" + std::to_string(h), Sized(w, h));
    }
    files.emplace_back("planar-frame-palettes", PlanarFramePalettes());
    files.emplace_back("chunky-ham6", ChunkyHam(6));
    files.emplace_back("chunky-ham8", ChunkyHam(8));

    // Refused: every one from the stored sample with one thing wrong.
    const Bytes sample = yafa::samples::MakeSampleAnimation();
    Bytes ilbm = sample;
    ilbm[8] = 'I', ilbm[9] = 'L', ilbm[10] = 'B', ilbm[11] = 'M';
    Bytes mode5 = sample;
    Put16(mode5, 20 + 10, 5);  // INFO's data start at 20; the frame mode is its sixth word
    // Well-formed, but more memory than one animation may hold: the line names the figure and the limit.
    Bytes hugeDelta = sample;
    for (const auto& [at, v] : {std::pair{20, 11000}, {22, 11000}, {24, 8}, {30, 0}, {32, 4}}) Put16(hugeDelta, at, v);
    Bytes hugeChunky = sample;
    for (const auto& [at, v] : {std::pair{20, 16384}, {22, 16384}, {24, 8}, {30, 4}, {32, 0}}) Put16(hugeChunky, at, v);
    files.emplace_back("refused-huge-delta", hugeDelta);
    files.emplace_back("refused-huge-chunky", hugeChunky);
    files.emplace_back("refused-ilbm", ilbm);
    files.emplace_back("refused-mode5", mode5);
    files.emplace_back("refused-no-body", Bytes(sample.begin(), sample.begin() + 40));
    files.emplace_back("refused-text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    files.emplace_back("refused-empty", Bytes{});
    files.emplace_back("refused-png", PngImage());
    files.emplace_back("refused-gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'});
    files.emplace_back("refused-jpeg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0});
    files.emplace_back("refused-webp", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'});

    for (const auto& [name, bytes] : files) {
        if (!Save(dir + "/" + name + ".yafa", bytes)) {
            std::fprintf(stderr, "yafa-web-fixtures: cannot write %s/%s.yafa\n", dir.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}

int Dump(const std::vector<std::string>& paths) {
    yafa::host::LoadedPlugin plugin;
    if (!plugin.Load(YAFA_PLUGIN_PATH)) {
        std::fprintf(stderr, "yafa-web-fixtures: %s\n", plugin.error().c_str());
        return 1;
    }
    const yafa::host::PluginApi& api = plugin.api();
    yafa::host::FileHost host(10);
    PluginInfo info{};
    info.hostVersion = 10;
    api.InitPlugin(&info, host.services());
    for (const std::string& path : paths) {
        OpenAnimControl control{};
        YafaAnim* anim = api.OpenAnim(path.c_str(), &control);
        if (anim == nullptr) {
            std::fprintf(stderr, "yafa-web-fixtures: yafa.zvp refuses %s\n", path.c_str());
            return 1;
        }
        const size_t pixels = size_t(control.width) * size_t(control.height);
        Bytes rgba, ok;
        for (int32_t i = 0; i < control.frameCount; ++i) {
            LoadFrameControl lf{};
            const auto* frame = static_cast<const uint32_t*>(api.LoadFrame(anim, i, &lf));
            ok.push_back(frame ? '1' : '0');
            for (size_t p = 0; p < pixels; ++p) {
                const uint32_t v = frame ? frame[p] : 0;
                rgba.insert(rgba.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(frame ? 255 : 0)});
            }
            if (frame) api.FreeFrame(const_cast<uint32_t*>(frame));
        }
        api.CloseAnim(anim);
        if (!Save(path + ".rgba", rgba) || !Save(path + ".ok", ok)) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 3) return Write(argv[2]);
    // 1920 x 1080 x 3 bytes a frame, 33 frames: 205 MB.
    if (command == "large" && argc == 3) return Save(argv[2], Sized(1920, 1080, 33)) ? 0 : 1;
    if (command == "many-large" && argc == 3) return Save(argv[2], ManyLargeFrames()) ? 0 : 1;
    if (command == "dump" && argc > 2) return Dump({argv + 2, argv + argc});
    std::fprintf(stderr, "usage: yafa-web-fixtures write DIR | large FILE | many-large FILE | dump FILE...\n");
    return 2;
}

// The image library's GIF, PNG and WebP readers called directly on the bytes
// of hostile files: cut short, damaged, of huge or empty screens, of bad LZW
// codes. Each is refused with one line or keeps its whole frames and names
// what it lost; none reads or allocates beyond what its header admits.
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "imageio/image_readers.h"
#include "imageio/png_writer.h"

namespace yafa::imageio {
namespace {

using Bytes = std::vector<uint8_t>;

// A GIF as its records, for files no encoder makes. The screen's table is
// black and white; pixels are 2-bit codes.
class GifBytes {
public:
    GifBytes& Screen(int width, int height, bool table = true) {
        bytes_ = {'G', 'I', 'F', '8', '9', 'a'};
        Word(width);
        Word(height);
        bytes_.insert(bytes_.end(), {uint8_t(table ? 0x80 : 0), 0, 0});
        if (table) bytes_.insert(bytes_.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});
        return *this;
    }
    GifBytes& Delay(int centiseconds) {
        bytes_.insert(bytes_.end(), {0x21, 0xF9, 4, 0, uint8_t(centiseconds), uint8_t(centiseconds >> 8), 0, 0});
        return *this;
    }
    // An image whose codes are given; minCode is the LZW minimum code size.
    GifBytes& Image(int left, int top, int width, int height, const std::vector<int>& codes, int minCode = 2) {
        bytes_.push_back(0x2C);
        Word(left);
        Word(top);
        Word(width);
        Word(height);
        bytes_.push_back(0);
        bytes_.push_back(uint8_t(minCode));
        const Bytes packed = Packed(codes, minCode + 1);
        for (size_t at = 0; at < packed.size(); at += 255) {
            const size_t n = std::min<size_t>(255, packed.size() - at);
            bytes_.push_back(uint8_t(n));
            bytes_.insert(bytes_.end(), packed.begin() + std::ptrdiff_t(at), packed.begin() + std::ptrdiff_t(at + n));
        }
        bytes_.push_back(0);
        return *this;
    }
    // Pixels of the screen's two colours, a clear code before each so that
    // every code stays 3 bits wide.
    GifBytes& Pixels(int left, int top, int width, int height, const std::vector<int>& pixels) {
        std::vector<int> codes;
        for (int p : pixels) codes.insert(codes.end(), {kClear, p});
        codes.push_back(kEnd);
        return Image(left, top, width, height, codes);
    }
    GifBytes& Trailer() {
        bytes_.push_back(';');
        return *this;
    }
    Bytes bytes() const { return bytes_; }

    static constexpr int kClear = 4, kEnd = 5;

private:
    void Word(int v) { bytes_.insert(bytes_.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    // Codes of one width, least significant bit first.
    static Bytes Packed(const std::vector<int>& codes, int width) {
        Bytes out;
        uint32_t bits = 0;
        int count = 0;
        for (int code : codes) {
            bits |= uint32_t(code) << count;
            for (count += width; count >= 8; count -= 8, bits >>= 8) out.push_back(uint8_t(bits));
        }
        if (count > 0) out.push_back(uint8_t(bits));
        return out;
    }

    Bytes bytes_;
};

// Two frames of 2 x 2 on a 2 x 2 screen, a diagonal and its mirror.
Bytes TwoFrameGif() {
    return GifBytes().Screen(2, 2).Delay(5).Pixels(0, 0, 2, 2, {1, 0, 0, 1}).Delay(7).Pixels(0, 0, 2, 2, {0, 1, 1, 0})
        .Trailer().bytes();
}

Bytes Cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// A 4 x 3 PNG through the library's own writer.
Bytes SmallPng() {
    std::vector<uint32_t> pixels;
    for (uint32_t i = 0; i < 12; ++i) pixels.push_back(i * 0x151515u);
    Bytes png;
    std::string error;
    EXPECT_TRUE(EncodeRgbPng(pixels.data(), 4, 3, png, error)) << error;
    return png;
}

// The PNG with IHDR's width and height replaced, its checksum made to match.
Bytes PngSized(uint32_t width, uint32_t height) {
    Bytes png = SmallPng();
    constexpr size_t kIhdrData = 16;  // after the signature, the chunk's length and type
    for (int i = 0; i < 4; ++i) {
        png[kIhdrData + size_t(i)] = uint8_t(width >> (24 - 8 * i));
        png[kIhdrData + 4 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, &png[12], 17);
    for (int i = 0; i < 4; ++i) png[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

Bytes Flipped(Bytes bytes, size_t at) {
    bytes[at] ^= 0x5A;
    return bytes;
}

// A still 4 x 3 lossless WebP.
Bytes SmallWebp() {
    Bytes rgba;
    for (int i = 0; i < 12; ++i) rgba.insert(rgba.end(), {uint8_t(i * 20), uint8_t(255 - i * 20), 77, 255});
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), 4, 3, 16, &out);
    Bytes webp(out, out + size);
    WebPFree(out);
    return webp;
}

enum class Format { kGif, kPng, kWebp };

using ProbeFn = InputShape (*)(const std::string&, std::span<const uint8_t>);
using ReadFn = void (*)(const std::string&, std::span<const uint8_t>, const ReadSettings&, std::vector<InputFrame>&,
                      ReadNotes&);

ProbeFn ProbeOf(Format f) { return f == Format::kGif ? ProbeGif : f == Format::kPng ? ProbePng : ProbeWebp; }
ReadFn ReaderOf(Format f) { return f == Format::kGif ? ReadGif : f == Format::kPng ? ReadPng : ReadWebp; }

struct HostileCase {
    std::string name;
    Format format;
    std::function<Bytes()> bytes;
    std::string refused;  // part of the one line it is refused with; empty: read
    size_t frames = 0;    // when read: the whole frames kept
    std::string damage;   // when read: part of what the notes say was lost; empty: nothing
};

// What happens to the input, as the case states it: the refusal, or the frames and notes.
struct Outcome {
    std::string refused;
    std::vector<InputFrame> frames;
    ReadNotes notes;
};

Outcome ReadAll(Format format, const Bytes& bytes) {
    Outcome out;
    try {
        ProbeOf(format)("in", bytes);
        ReaderOf(format)("in", bytes, ReadSettings{}, out.frames, out.notes);
    } catch (const InputRefused& refusal) {
        out.refused = refusal.what();
    }
    return out;
}

HostileCase Refused(std::string name, Format format, std::function<Bytes()> bytes, std::string says) {
    return HostileCase{std::move(name), format, std::move(bytes), std::move(says), 0, ""};
}

HostileCase Read(std::string name, Format format, std::function<Bytes()> bytes, size_t frames, std::string damage) {
    return HostileCase{std::move(name), format, std::move(bytes), "", frames, std::move(damage)};
}

// Failures name the case, not its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, IsRefusedWithOneLineOrKeepsItsWholeFrames) {
    const HostileCase& c = GetParam();
    const Outcome out = ReadAll(c.format, c.bytes());
    if (!c.refused.empty()) {
        EXPECT_NE(out.refused.find(c.refused), std::string::npos) << out.refused;
        EXPECT_EQ(out.refused.find('\n'), std::string::npos) << out.refused;
        return;
    }
    ASSERT_EQ(out.refused, "");
    EXPECT_EQ(out.frames.size(), c.frames);
    for (const InputFrame& f : out.frames) EXPECT_EQ(f.image.rgb.size(), size_t(f.image.width) * size_t(f.image.height) * 3);
    if (c.damage.empty()) {
        EXPECT_TRUE(out.notes.damage.empty()) << out.notes.damage.front();
    } else {
        ASSERT_EQ(out.notes.damage.size(), 1u);
        EXPECT_NE(out.notes.damage[0].find(c.damage), std::string::npos) << out.notes.damage[0];
    }
}

const HostileCase kHostileCases[] = {
    Refused("GifHeaderAlone", Format::kGif, [] { return Bytes{'G', 'I', 'F', '8', '9', 'a'}; },
            "missing or cut short"),
    Refused("GifOfAnotherSignature", Format::kGif,
            [] { return Bytes{'J', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}; },
            "does not start as a GIF file does"),
    Refused("GifScreenOfNoPixels", Format::kGif,
            [] { return GifBytes().Screen(0, 0).Pixels(0, 0, 1, 1, {1}).Trailer().bytes(); },
            "has a screen of 0 x 0 pixels"),
    Refused("GifScreenLargerThanThePluginAccepts", Format::kGif,
            [] { return GifBytes().Screen(65535, 65535).Pixels(0, 0, 1, 1, {1}).Trailer().bytes(); },
            "larger than the plug-in accepts"),
    Read("GifImageFarLargerThanItsScreen", Format::kGif,
         [] { return GifBytes().Screen(4, 4).Pixels(0, 0, 65535, 65535, {1, 1}).Trailer().bytes(); }, 0,
         "holds no whole frame"),
    Read("GifCodeBeyondTheTable", Format::kGif,
         [] {
             return GifBytes().Screen(2, 2).Image(0, 0, 2, 2, {GifBytes::kClear, 1, 7, 7, GifBytes::kEnd}).Trailer().bytes();
         },
         0, "compressed pixels are damaged"),
    Read("GifMinimumCodeSizeBeyondTwelveBits", Format::kGif,
         [] { return GifBytes().Screen(2, 2).Image(0, 0, 2, 2, {0, 0, 0, 0}, 13).Trailer().bytes(); }, 0,
         "holds no whole frame"),
    Read("GifImageBeyondTheScreen", Format::kGif,
         [] { return GifBytes().Screen(2, 2).Pixels(60000, 60000, 1, 1, {1}).Trailer().bytes(); }, 1, ""),
    Read("GifWithoutAnyColourTable", Format::kGif,
         [] { return GifBytes().Screen(2, 1, false).Pixels(0, 0, 2, 1, {1, 3}).Trailer().bytes(); }, 1, ""),
    Read("GifCutShortInItsSecondFrame", Format::kGif, [] { return Cut(TwoFrameGif(), TwoFrameGif().size() - 4); }, 1,
         "after frame 0"),
    Read("GifCutShortInItsFirstFrame", Format::kGif, [] { return Cut(TwoFrameGif(), 30); }, 0, "holds no whole frame"),
    Read("GifOfTwoWholeFrames", Format::kGif, [] { return TwoFrameGif(); }, 2, ""),
    Refused("PngCutInsideItsHeader", Format::kPng, [] { return Cut(SmallPng(), 20); }, "the file ends early"),
    Read("PngCutInsideItsPixels", Format::kPng, [] { return Cut(SmallPng(), SmallPng().size() - 16); }, 0,
         "is left out"),
    Refused("PngWithAWrongHeaderChecksum", Format::kPng, [] { return Flipped(SmallPng(), 20); }, "checksum"),
    Refused("PngOfNoWidth", Format::kPng, [] { return PngSized(0, 3); }, "Invalid IHDR data"),
    Refused("PngWiderThanThePluginAccepts", Format::kPng, [] { return PngSized(70000, 1); },
            "larger than the plug-in accepts"),
    Refused("PngOfMorePixelsThanThePluginAccepts", Format::kPng, [] { return PngSized(65535, 65535); },
            "larger than the plug-in accepts"),
    Read("PngWhole", Format::kPng, [] { return SmallPng(); }, 1, ""),
    Refused("WebpCutInsideItsHeader", Format::kWebp, [] { return Cut(SmallWebp(), 14); },
            "the file ends inside its header"),
    Read("WebpCutInsideItsPixels", Format::kWebp, [] { return Cut(SmallWebp(), SmallWebp().size() - 6); }, 0,
         "holds no whole frame"),
    Refused("WebpOfAnotherFormTag", Format::kWebp, [] { return Flipped(SmallWebp(), 9); }, "its container is damaged"),
    Read("WebpWhole", Format::kWebp, [] { return SmallWebp(); }, 1, ""),
};

INSTANTIATE_TEST_SUITE_P(Readers, HostileInput, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& param) { return param.param.name; });

// The two frames as they were drawn, each a whole picture with its delay.
TEST(ImageReaders, AGifReadsBackAsItsFramesWithTheirDelays) {
    const Outcome out = ReadAll(Format::kGif, TwoFrameGif());
    ASSERT_EQ(out.refused, "");
    ASSERT_EQ(out.frames.size(), 2u);
    EXPECT_EQ(out.frames[0].image.rgb, (Bytes{255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(out.frames[1].image.rgb, (Bytes{0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(out.frames[0].delayMs, 50);
    EXPECT_EQ(out.frames[1].delayMs, 70);
}

// Every cut and many random changes of each good file: refused, or frames
// of exactly the size that the probe reported.
TEST(ImageReaders, CutOrChangedFilesAreRefusedOrReadWithinTheirShape) {
    std::mt19937 rng(22);
    const struct {
        Format format;
        Bytes good;
    } files[] = {{Format::kGif, TwoFrameGif()}, {Format::kPng, SmallPng()}, {Format::kWebp, SmallWebp()}};
    for (const auto& f : files) {
        std::vector<Bytes> bad;
        for (size_t n = 0; n < f.good.size(); ++n) bad.push_back(Cut(f.good, n));
        for (int round = 0; round < 300; ++round) {
            Bytes b = f.good;
            for (int k = 0; k < 1 + round % 4; ++k) b[rng() % b.size()] = uint8_t(rng());
            bad.push_back(std::move(b));
        }
        for (const Bytes& b : bad) {
            try {
                const InputShape shape = ProbeOf(f.format)("in", b);
                std::vector<InputFrame> frames;
                ReadNotes notes;
                ReaderOf(f.format)("in", b, ReadSettings{}, frames, notes);
                EXPECT_LE(frames.size(), std::max<uint64_t>(shape.frames, 1));
                for (const InputFrame& frame : frames) {
                    EXPECT_EQ(uint64_t(frame.image.width), shape.width);
                    EXPECT_EQ(uint64_t(frame.image.height), shape.height);
                    EXPECT_EQ(frame.image.rgb.size(), shape.width * shape.height * 3);
                }
            } catch (const InputRefused& refusal) {
                EXPECT_NE(std::string(refusal.what()), "");
            }
        }
    }
}

}  // namespace
}  // namespace yafa::imageio

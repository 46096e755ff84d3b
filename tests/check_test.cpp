// yafa check as users run it: the writer's files keep to the layout, each
// bent field is named at its byte offset, and a cut file never passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "format/xpkf_format.h"
#include "format/yafa_format.h"
#include "pack/fast_pack.h"
#include "pack/nuke_pack.h"
#include "pack/rake_pack.h"
#include "pack/xpkf_pack.h"
#include "samples/sample_animation.h"
#include "unpack/nuke.h"
#include "support/hostile_fixtures.h"
#include "support/temp_dir.h"
#include "support/yafa_tool.h"
#include "writer/yafa_writer.h"

namespace yafa::test {
namespace {

using writer::Bytes;
using writer::YafaBuilder;

// Does no bounds check: the caller must know that four bytes lie at the offset. Each byte is
// widened to 32 bits before its shift, so a top byte of 0x80 or more is not shifted into the sign
// bit of an int.
uint32_t BE32(const Bytes& file, size_t at) {
    return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
}

// Overwrites four bytes in place, top byte first, and leaves the file's length alone: 40 goes in
// as 00 00 00 28. Any size or offset elsewhere in the file that depends on the value stays as it
// was, which is how the cases below bend one field at a time.
void PutBE32(Bytes& file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Where the chunk with tag begins (its header).
size_t ChunkAt(const Bytes& file, const char* tag) {
    // Steps over header, data and the pad byte of an odd size: the 3-byte ANNO takes 8 + 3 + 1 =
    // 12 bytes. The tag is compared before the size is used, so a chunk whose own size field was
    // bent is still found, though the chunks behind it may not be. A size past the end of the file
    // ends the loop.
    for (size_t pos = YAFA_FORM_HEADER_SIZE; pos + YAFA_CHUNK_HEADER_SIZE <= file.size();) {
        if (std::memcmp(&file[pos], tag, 4) == 0) return pos;
        const size_t size = BE32(file, pos + 4);
        pos += YAFA_CHUNK_HEADER_SIZE + size + size % 2;
    }
    // ADD_FAILURE marks the test failed but does not stop it, so the caller goes on with offset 0,
    // and ChunkData then gives the offset just past one chunk header.
    ADD_FAILURE() << "no " << tag;
    return 0;
}
size_t ChunkData(const Bytes& file, const char* tag) { return ChunkAt(file, tag) + YAFA_CHUNK_HEADER_SIZE; }

// Three frames of 32 x 8 pixels in 2 planes, each as pack makes it, with an
// odd-sized chunk of its own before the BODY.
constexpr size_t kFrameBytes = 32 / 8 * 8 * 2;
// The default pack returns the frame as it is, 64 raw bytes. Two calls with the same pack build
// the same file, so a case can bend one copy while another test uses the file whole.
Bytes Animation(const std::function<Bytes(const Bytes&)>& pack = [](const Bytes& f) { return f; }) {
    YafaBuilder b;
    b.info = {32, 8, 2, 1, 3, YAFA_MODE_PLANAR, 0};
    b.palette = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    b.extraChunks = {{"ANNO", {'h', 'i', '!'}}};
    for (int n = 0; n < 3; ++n) {
        Bytes frame(kFrameBytes);
        // Runs of five equal bytes out of 0x00, 0x55 and 0xAA, moved on by one value per frame:
        // frame 0 begins with five 0x00, frame 1 with five 0x55. That gives the packers repeats to
        // find, and no byte of the picture is 0xEE, the value the slack cases plant.
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i / 5 + size_t(n)) % 3 * 0x55);
        b.frames.push_back(pack(frame));
    }
    return b.Build();
}

// With a null packer the chunks are stored, though the container still carries the id it was
// given. The id must have at least four characters, since four are copied whatever its length.
Bytes Xpkf(const Bytes& frame, ChunkPacker packer, const char* id = "FAST") {
    XpkfPackOptions options;
    std::memcpy(options.packerId, id, 4);
    options.packer = packer;
    return PackXpkf(frame, options);
}
Bytes Fast(const Bytes& f) { return Xpkf(f, &PackFastChunk); }
Bytes Stored(const Bytes& f) { return Xpkf(f, nullptr); }

// A RAKE chunk as it was written before it carried its look-ahead word.
std::vector<uint8_t> RakeWithoutLookAhead(std::span<const uint8_t> output, size_t start, size_t length) {
    // Packs normally, then drops the last four bytes, so the rest of the chunk is just what
    // PackRakeChunk made. It has the signature of a ChunkPacker and can be handed to Xpkf like a
    // real one.
    std::vector<uint8_t> chunk = PackRakeChunk(output, start, length);
    chunk.resize(chunk.size() - 4);
    return chunk;
}

// 16 literal flags whose last two literals are the control word itself.
std::vector<uint8_t> CrossingFast(std::span<const uint8_t>, size_t, size_t) { return std::vector<uint8_t>(16, 0); }

// A file whose frames lie where PROF says, with FORM and BODY sizes that
// agree with the bytes: what is left to find lies in the frames themselves.
void MendSizes(Bytes& file) {
    // The FORM size leaves out the tag and the size field themselves, hence 8 less than the file.
    // The BODY is taken to run to the end of the file, so it must be the last chunk: with 4 bytes
    // appended to a BODY of 192 its size becomes 196. PROF is left alone, and a caller that moves
    // a frame's end must write that entry itself.
    PutBE32(file, 4, uint32_t(file.size() - 8));
    const size_t body = ChunkData(file, "BODY");
    PutBE32(file, body - 4, uint32_t(file.size() - body));
}

// A delta file of one frame, 16 x 2 pixels of 1 plane, every frame a delta
// frame: the offset table, then the op list of plane 0 and its data list.
Bytes DeltaFile(const Bytes& opsAndData, uint32_t dataOffset) {
    // Table words that are not set stay 0. Word 0 points to the op list, which starts right behind
    // the table, and the word at byte 32 points to the data list. The caller gives that second
    // offset because it depends on how many op bytes come first: four of them put the data at 68.
    Bytes frame(YAFA_DELTA_TABLE_SIZE, 0);
    PutBE32(frame, 0, uint32_t(YAFA_DELTA_TABLE_SIZE));
    PutBE32(frame, 32, dataOffset);
    frame.insert(frame.end(), opsAndData.begin(), opsAndData.end());
    YafaBuilder b;
    b.info = {16, 2, 1, 1, 1, YAFA_MODE_PLANAR, uint16_t(YAFA_FLAG_DELTA | YAFA_FLAG_NO_FULL)};
    b.palette = {0, 0xFFFFFF};
    b.frames = {frame};
    return b.Build();
}

// One stored frame of 8 x 1 pixels in 1 plane with its own palette: the
// image byte, then the palette block of 2 colours (32 bytes).
constexpr size_t kPaletteBlockAt = 1;
// Bends the unpacked frame and packs it afterwards. A packed frame therefore sits in a container
// that is sound in itself, and the fault shows only once the frame is unpacked. No palette is set
// for the whole file, so the block in the frame is where the colours come from.
Bytes FramePaletteFile(const std::function<void(Bytes&)>& bend,
                       const std::function<Bytes(const Bytes&)>& pack = [](const Bytes& f) { return f; }) {
    Bytes frame = {0xA5};
    const Bytes block = writer::PaletteBlock(std::vector<uint32_t>{0x102030, 0xFFFFFF}, 2);
    frame.insert(frame.end(), block.begin(), block.end());
    bend(frame);
    YafaBuilder b;
    b.info = {8, 1, 1, 1, 1, YAFA_MODE_PLANAR, uint16_t(YAFA_FLAG_FRAME_PALETTE)};
    b.frames = {pack(frame)};
    return b.Build();
}

// A NUKE chunk with two bytes (EE EE) that neither stream takes, between the
// word stream's end and the literals read from the chunk's end.
std::vector<uint8_t> NukeWithSlack(std::span<const uint8_t> output, size_t start, size_t length) {
    // Unpacks the fresh chunk once just to learn from the report where the unused gap between the
    // two streams lies. The region is a copy of the whole output, as the unpacker writes the
    // chunk's bytes to their place within it. The two bytes go in at that gap: the front stream
    // keeps its offsets, and the literals keep their distance from the chunk's end.
    std::vector<uint8_t> chunk = PackNukeChunk(output, start, length);
    std::vector<uint8_t> region(output.begin(), output.end());
    ChunkReport report;
    UnpackNukeChunk(chunk, uint32_t(chunk.size()), region, start, length, &report);
    chunk.insert(chunk.begin() + long(report.unusedAt), {0xEE, 0xEE});
    return chunk;
}
// Gives the first place where the bytes occur, or the file's size when they do not occur. The
// pattern must be one that nothing earlier in the file contains.
size_t Find(const Bytes& file, const Bytes& what) {
    return size_t(std::search(file.begin(), file.end(), what.begin(), what.end()) - file.begin());
}

// GoogleTest builds a new fixture object for each test, so each test has a TempDir of its own and
// names such as bent.yafa cannot clash between tests.
class Check : public ::testing::Test {
protected:
    TempDir dir;
};

// Runs 11 option sets on two inputs, 22 files in all, then repacks two files with frame palettes
// in three ways. Each result goes through check, which must both exit with 0 and say that the file
// keeps to the layout.
TEST_F(Check, EveryKindTheWriterMakesKeepsToTheLayout) {
    const std::string sample = dir.Write("sample.yafa", samples::MakeSampleAnimation());
    const std::string gif = (dir.path() / "sample.gif").string();
    ASSERT_EQ(Yafa({"export", sample, "-o", gif}).status, 0);
    // Every --colors, --mode, --delta and --pack at least once, from a GIF and from a YAFA file.
    const std::vector<std::vector<std::string>> kinds = {
        {"--colors", "auto", "--mode", "planar", "--delta", "none", "--pack", "stored"},
        {"--colors", "2", "--mode", "planar", "--delta", "1", "--pack", "fast"},
        {"--colors", "16", "--mode", "chunky", "--delta", "2", "--pack", "nuke"},
        {"--colors", "256", "--mode", "planar", "--delta", "4", "--pack", "rake"},
        {"--colors", "ham6", "--mode", "planar", "--delta", "auto", "--pack", "s404"},
        {"--colors", "ham8", "--mode", "chunky", "--delta", "none", "--pack", "smallest"},
        {"--colors", "ham8", "--mode", "planar", "--delta", "2", "--pack", "nuke"},
        {"--colors", "rgb15", "--mode", "chunky", "--delta", "none", "--pack", "rake"},
        {"--colors", "rgb24", "--mode", "chunky", "--delta", "none", "--pack", "fast"},
        {"--colors", "auto", "--mode", "chunky", "--delta", "auto", "--pack", "smallest"},
        {"--colors", "64", "--mode", "chunky", "--delta", "1", "--pack", "s404"},
    };
    // Counts across both inputs, so the outputs run from kind0 to kind21 and none overwrites
    // another; a file that fails can be matched to its options.
    int n = 0;
    for (const std::string& input : {gif, sample}) {
        for (const auto& kind : kinds) {
            const std::string out = (dir.path() / ("kind" + std::to_string(n++) + ".yafa")).string();
            std::vector<std::string> args = {"create", input, "-o", out};
            args.insert(args.end(), kind.begin(), kind.end());
            const CommandResult made = Yafa(args);
            // An ASSERT, because a failed create leaves nothing for check to read. The odd entries
            // of kind are the option values: 1 is the colours, 3 the mode, 5 the delta and 7 the
            // packing.
            ASSERT_EQ(made.status, 0) << kind[1] << " " << kind[7] << ": " << made.err;
            const CommandResult r = Yafa({"check", out});
            EXPECT_EQ(r.status, 0) << input << " " << kind[1] << " " << kind[3] << " " << kind[5] << " " << kind[7]
                                   << ":\n"
                                   << r.out;
            EXPECT_NE(r.out.find("keeps to the layout"), std::string::npos) << r.out;
        }
    }
    // Frame palettes: the builder's own files, and what a repack makes of them.
    for (const std::string name : {"ham6-frame-palettes", "ham8-frame-palettes"}) {
        // The source is checked before it is repacked, so a finding in the repacked file can be
        // put down to create and not to the fixture.
        const std::string source = dir.Write(name + ".yafa", MakeFixture(name).file);
        EXPECT_EQ(Yafa({"check", source}).status, 0) << name;
        for (const char* pack : {"stored", "rake", "s404"}) {
            const std::string out = (dir.path() / (name + "-" + pack + ".yafa")).string();
            ASSERT_EQ(Yafa({"create", source, "-o", out, "--pack", pack, "--delta", "auto"}).status, 0) << pack;
            const CommandResult r = Yafa({"check", out});
            EXPECT_EQ(r.status, 0) << name << " " << pack << ":\n" << r.out;
        }
    }
}

// A table of files, each made with one thing wrong. check must give the expected exit status and
// report the finding at the exact byte, with the expected words on that same line. To add a case,
// build the file in make and work out the offset from the finished bytes.
TEST_F(Check, EachBentFieldIsNamedAtItsOffset) {
    const struct {
        const char* what;
        std::function<Bytes()> make;
        int status;
        // Worked out from the bent file, not from the whole one, so that it stays right when the
        // bend moves bytes or when the writer places chunks elsewhere.
        std::function<size_t(const Bytes&)> offset;
        const char* finding;
    } cases[] = {
        {"a FORM size 2 short",
         [] {
             Bytes f = Animation();
             PutBE32(f, 4, uint32_t(f.size() - 10));
             return f;
         },
         kExitDamaged, [](const Bytes&) { return size_t{4}; }, "the FORM gives its size as"},
        {"a pad byte that is not 0",
         [] {
             Bytes f = Animation();
             // The ANNO holds three bytes, so the byte at data offset 3 is its pad.
             f[ChunkData(f, "ANNO") + 3] = 1;
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "ANNO") + 3; }, "has no zero pad byte"},
        {"an odd chunk without its pad byte",
         [] {
             Bytes f = Animation();
             // Everything behind the ANNO moves up one byte, while a reader still steps over a pad
             // and lands one byte inside the next header. The FORM size is set again so that it is
             // not a second fault. The offset can still be looked up, as the walk meets the ANNO
             // before it goes astray.
             f.erase(f.begin() + long(ChunkData(f, "ANNO") + 3));
             PutBE32(f, 4, uint32_t(f.size() - 8));
             return f;
         },
         kExitRefused, [](const Bytes& f) { return ChunkData(f, "ANNO") + 3; }, "has no zero pad byte"},
        {"an INFO of 16 bytes",
         [] {
             Bytes f = Animation();
             PutBE32(f, ChunkAt(f, "INFO") + 4, 16);
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkAt(f, "INFO") + 4; }, "its seven words take 14"},
        {"a chunk size past the file's end",
         [] {
             Bytes f = Animation();
             PutBE32(f, ChunkAt(f, "ANNO") + 4, 0x7FFF0000);
             return f;
         },
         kExitRefused, [](const Bytes& f) { return ChunkAt(f, "ANNO"); }, "past the end of the file"},
        {"a DRGB of 4 colours sized for 3",
         [] {
             Bytes f = Animation();
             // 4 bytes of header and 12 per colour: three colours take 40 bytes, while the count
             // inside the chunk still says four, which take 52.
             PutBE32(f, ChunkAt(f, "DRGB") + 4, 4 + 3 * 12);
             return f;
         },
         kExitRefused, [](const Bytes& f) { return ChunkAt(f, "DRGB") + 4; }, "its 4 colours take 52"},
        {"a colour component that is not its byte repeated",
         [] {
             Bytes f = Animation();
             // Past the 4-byte header and the 12 bytes of colour 0, byte 5 is the second byte of
             // the second component of colour 1. For 0x405060 the component 50 50 50 50 becomes 50
             // 51 50 50. The finding is expected at the first colour, not at the changed byte.
             f[ChunkData(f, "DRGB") + 4 + 12 + 5] ^= 1;
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "DRGB") + 4; }, "not its byte repeated"},
        {"INFO flag bits with no meaning",
         [] {
             Bytes f = Animation();
             // The flags are the seventh word of INFO, at data offset 12. This is the high byte of
             // that word, so a 1 here reads as 256.
             f[ChunkData(f, "INFO") + 12] = 1;
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "INFO") + 12; }, "flag bits 256"},
        {"a PROF entry that does not grow",
         [] {
             Bytes f = Animation();
             // PROF holds the end of each frame, counted from the start of the BODY data: 64, 128,
             // 192. With entry 1 equal to entry 0, frame 1 starts and ends at 64.
             PutBE32(f, ChunkData(f, "PROF") + 4, BE32(f, ChunkData(f, "PROF")));
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "PROF") + 4; }, "gives frame 1 no bytes"},
        {"PROF ends past the BODY",
         [] {
             Bytes f = Animation();
             // Entry 2 is the end of the last frame; 202 lies 10 bytes beyond the 192 that the
             // BODY holds.
             PutBE32(f, ChunkData(f, "PROF") + 8, 3 * kFrameBytes + 10);
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkAt(f, "PROF"); }, "past its declared 192"},
        {"bytes of the BODY that no frame reads",
         [] {
             Bytes f = Animation();
             // MendSizes makes FORM and BODY take in the four new bytes, but PROF still ends at
             // 192, so the finding is expected at that point of the BODY.
             f.insert(f.end(), 4, 0);
             MendSizes(f);
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY") + 3 * kFrameBytes; },
         "4 bytes of the BODY after the last frame are never read"},
        {"bytes after the BODY chunk",
         [] {
             Bytes f = Animation();
             f.insert(f.end(), 6, 0);
             // Here the FORM size covers the extra bytes and the BODY size does not, so they lie
             // behind the BODY chunk. Six bytes are also too few for a chunk header.
             PutBE32(f, 4, uint32_t(f.size() - 8));
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return f.size() - 6; }, "6 bytes after the BODY chunk"},
        {"a stored frame 10 bytes short of its layout",
         [] {
             // Each frame becomes 54 bytes, and the sizes around it are built from what is left.
             // The mismatch is between the frame and the 64 bytes that 32 x 8 pixels in 2 planes
             // need.
             Bytes f = Animation([](const Bytes& frame) { return Bytes(frame.begin(), frame.end() - 10); });
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY"); }, "where its layout has 64"},
        {"an XPKF end chunk of its type alone",
         [] {
             return Animation([](const Bytes& frame) {
                 XpkfPackOptions options;
                 options.packer = &PackFastChunk;
                 // The end chunk is cut to its first byte, while a full chunk header takes 8: the
                 // other 7 would lie past the frame. The expected offset is thus the last byte of
                 // frame 0, one before its PROF entry.
                 options.endTypeOnly = true;
                 return PackXpkf(frame, options);
             });
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY") + BE32(f, ChunkData(f, "PROF")) - 1; },
         "runs 7 bytes past the frame's end"},
        {"an XPKF container whose first chunk is its end chunk",
         [] { return Animation([](const Bytes&) { return Stored({}); }); }, kExitDamaged,
         [](const Bytes& f) { return ChunkData(f, "BODY") + XPKF_HEADER_SIZE; }, "holds no chunk"},
        {"an XPKF length 1 long",
         [] {
             Bytes f = Animation(Fast);
             const size_t frame = ChunkData(f, "BODY");
             PutBE32(f, frame + 4, BE32(f, frame + 4) + 1);
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY") + XPKF_OFFSET_LENGTH; }, "gives its length as"},
        {"an XPKF unpacked length of 0",
         [] {
             Bytes f = Animation(Fast);
             PutBE32(f, ChunkData(f, "BODY") + XPKF_OFFSET_UNPACKED, 0);
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY") + XPKF_OFFSET_UNPACKED; },
         "gives its unpacked length as 0, its chunks hold 64"},
        {"a stored chunk of two lengths",
         [] {
             Bytes f = Animation(Stored);
             // Byte 7 is the low byte of the unpacked length in the chunk header. It held 64, and
             // the length of the stored data still does, so the two lengths of one stored chunk
             // disagree.
             f[ChunkData(f, "BODY") + XPKF_HEADER_SIZE + 7] = 60;
             return f;
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY") + XPKF_HEADER_SIZE; },
         "holds 64 bytes but unpacks to 60"},
        {"an unknown packer", [] { return Animation([](const Bytes& frame) { return Xpkf(frame, nullptr, "ABCD"); }); },
         kExitRefused, [](const Bytes& f) { return ChunkData(f, "BODY") + XPKF_OFFSET_PACKER; },
         "unknown packer 'ABCD'"},
        {"an unknown chunk type",
         [] {
             Bytes f = Animation(Stored);
             f[ChunkData(f, "BODY") + XPKF_HEADER_SIZE] = 7;
             return f;
         },
         kExitRefused, [](const Bytes& f) { return ChunkData(f, "BODY") + XPKF_HEADER_SIZE; },
         "chunk of unknown type 7"},
        {"RAKE chunks without the look-ahead word",
         [] { return Animation([](const Bytes& f) { return Xpkf(f, &RakeWithoutLookAhead, "RAKE"); }); }, kExitDamaged,
         [](const Bytes& f) { return ChunkData(f, "BODY") + XPKF_HEADER_SIZE; },
         "the look-ahead word after it is missing"},
        {"FAST literals taken past the meeting point",
         [] { return Animation([](const Bytes& f) { return Xpkf(Bytes(f.begin(), f.begin() + 17), &CrossingFast); }); },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY") + XPKF_HEADER_SIZE; },
         "overlap where they meet"},
        {"a delta data list past the frame's bytes",
         [] {
             // Two columns with one op each, and each op takes one data byte. The data at 68 holds
             // only 0xAA, so the second column reads one byte past the frame.
             return DeltaFile({1, 0x81, 1, 0x81, 0xAA}, 68);
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY"); }, "run past the frame's bytes"},
        {"delta ops below the last row",
         [] {
             // The first column has one op, a skip of 5 rows in a plane of 2; the second column
             // has none. The last 0 fills the op bytes up to four, so that the data offset of 68
             // is the end of the frame.
             return DeltaFile({1, 5, 0, 0}, 68);
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY"); }, "below the plane's last row"},
        {"a colour index past the palette",
         [] {
             YafaBuilder b;
             // At depth 8 a pixel can hold 0 to 255, but the palette has 4 colours. The finding is
             // expected at the start of the frame and names the pixel in its text.
             b.info = {4, 1, 8, 1, 1, YAFA_MODE_CHUNKY, 0};
             b.palette = {0, 1, 2, 3};
             b.frames = {{0, 1, 200, 3}};
             return b.Build();
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY"); }, "colour index 200 (pixel 2)"},
        {"a delta file without PROF",
         [] {
             // This delta frame has both data bytes that its ops take, so the missing PROF is the
             // one thing wrong. Changing the tag and not removing the chunk keeps all the offsets
             // in place.
             Bytes f = DeltaFile({1, 0x81, 1, 0x81, 0xAA, 0x55}, 68);
             const size_t prof = ChunkAt(f, "PROF");
             PutBE32(f, prof, 0x4A554E4B);  // JUNK: skipped
             return f;
         },
         kExitRefused, [](const Bytes& f) { return ChunkData(f, "BODY"); }, "no PROF chunk"},
        {"a palette block whose header is not its count",
         [] { return FramePaletteFile([](Bytes& frame) { PutBE32(frame, kPaletteBlockAt, 0x434D4150); }); },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY") + kPaletteBlockAt; },
         "the palette block of frame 0 begins with 0x434D4150, not 0x00020000 (2 colours from entry 0)"},
        {"a palette block that replaces from entry 1",
         [] { return FramePaletteFile([](Bytes& frame) { PutBE32(frame, kPaletteBlockAt, 0x00020001); }); },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY") + kPaletteBlockAt; },
         "begins with 0x00020001"},
        {"a palette block without its zero trailer",
         [] { return FramePaletteFile([](Bytes& frame) { frame.back() = 1; }); }, kExitDamaged,
         [](const Bytes& f) { return ChunkData(f, "BODY") + kPaletteBlockAt + 4 + 2 * 12; },
         "the palette block of frame 0 ends with 0x00000001, not the zero word after its last entry"},
        {"a palette block colour that is not its byte repeated",
         [] { return FramePaletteFile([](Bytes& frame) { frame[kPaletteBlockAt + 4 + 12 + 9] = 0; }); },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY"); },
         "the palette block of frame 0 has a colour component (entry 1)"},
        {"a packed frame's palette block header, at the frame",
         [] { return FramePaletteFile([](Bytes& frame) { PutBE32(frame, kPaletteBlockAt, 7); }, Stored); },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY"); }, "begins with 0x00000007"},
        {"NUKE bytes between the streams that neither takes",
         [] { return Animation([](const Bytes& f) { return Xpkf(f, &NukeWithSlack, "NUKE"); }); },
         kExitDamaged, [](const Bytes& f) { return Find(f, {0xEE, 0xEE}); },
         "2 bytes of the NUKE chunk of frame 0 between its two streams are never used"},
        {"S404 bytes before the stream's first word",
         [] {
             return Animation([](const Bytes& frame) {
                 Bytes f = samples::PackFrame(frame, samples::Packing::S404, 0);
                 f.insert(f.begin() + YAFA_S404_HEADER_SIZE, {0xEE, 0xEE});
                 // The header word at 12 gives the stream's length and has to grow with the two
                 // inserted bytes; otherwise the length would be wrong as well.
                 PutBE32(f, 12, BE32(f, 12) + 2);
                 return f;
             });
         },
         kExitDamaged, [](const Bytes& f) { return ChunkData(f, "BODY") + YAFA_S404_HEADER_SIZE; },
         "2 bytes at the start of the S404 stream of frame 0 are never used"},
        {"another FORM type", [] { return Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'}; }, kExitRefused,
         [](const Bytes&) { return size_t{8}; }, "not a YAFA animation"},
    };
    for (const auto& c : cases) {
        const Bytes file = c.make();
        const std::string path = dir.Write("bent.yafa", file);
        const CommandResult r = Yafa({"check", path});
        EXPECT_EQ(r.status, c.status) << c.what << ":\n" << r.out;
        // The word before the number and the colon behind it keep offsets apart: a search for byte
        // 4 does not match byte 14 or byte 40.
        const std::string line = "byte " + std::to_string(c.offset(file)) + ": ";
        const size_t at = r.out.find(line);
        ASSERT_NE(at, std::string::npos) << c.what << ": no finding at " << line << "\n" << r.out;
        bool named = false;
        // Several findings can share an offset, so every line at that offset is tried, and the
        // expected text must stand before the line's end. Text from a finding at another offset
        // does not count.
        for (size_t from = 0; (from = r.out.find(line, from)) != std::string::npos; ++from) {
            named = named || r.out.substr(from, r.out.find('\n', from) - from).find(c.finding) != std::string::npos;
        }
        EXPECT_TRUE(named) << c.what << ": no \"" << c.finding << "\" at " << line << "\n" << r.out;
        // Findings and refusals are results of check and belong on standard output, so the error
        // stream has to stay empty even when the file is refused.
        EXPECT_EQ(r.err, "") << c.what;
    }
}

// A file cut inside its last frame, at every byte, with the FORM, BODY and
// PROF sizes made to agree with the cut: only the frame itself can tell.
TEST_F(Check, AFileCutAnywhereInItsLastFrameIsNeverPassed) {
    using samples::Packing;
    // Each packing is tried, because each has its own way to notice that bytes are missing: a
    // stored frame by its size, the others by their headers and streams.
    for (Packing packing : {Packing::Stored, Packing::S404, Packing::Fast, Packing::Nuke, Packing::Rake}) {
        Bytes whole = Animation([&](const Bytes& f) { return samples::PackFrame(f, packing, 0); });
        const size_t prof = ChunkData(whole, "PROF");
        // The end of frame 1 is the start of frame 2, the last one. The first cut falls right here
        // and leaves that frame no bytes at all; for Stored there are 64 cuts, one for each byte
        // of the frame.
        const size_t lastStart = ChunkData(whole, "BODY") + BE32(whole, prof + 4);
        std::vector<std::string> args = {"check", "--json"};
        for (size_t cut = lastStart; cut < whole.size(); ++cut) {
            Bytes file(whole.begin(), whole.begin() + long(cut));
            MendSizes(file);
            // Moves the end of the last frame to the cut. Without this PROF would point past the
            // BODY, and check could fault the file without looking into the frame.
            PutBE32(file, prof + 8, uint32_t(cut - ChunkData(file, "BODY")));
            args.push_back(
                dir.Write(std::string(samples::PackingName(packing)) + "-" + std::to_string(cut) + ".yafa", file));
        }
        // The uncut file has to pass. Otherwise the failures of the cut ones would prove nothing
        // about the cuts.
        const CommandResult raw = Yafa({"check", dir.Write("whole.yafa", whole)});
        EXPECT_EQ(raw.status, 0) << samples::PackingName(packing) << ": " << raw.out;
        const CommandResult r = Yafa(args);
        EXPECT_NE(r.status, 0) << samples::PackingName(packing);
        // The exit status covers the whole run and would be non-zero if just one file failed.
        // Looking for a single ok among the verdicts is what holds for every cut.
        EXPECT_EQ(r.out.find("\"status\":\"ok\""), std::string::npos) << samples::PackingName(packing) << ": " << r.out;
        // Counts one status per file, so a file that was left out of the report cannot pass
        // unnoticed. The first two arguments are the command and its option, not files.
        size_t verdicts = 0;
        for (size_t at = 0; (at = r.out.find("\"status\":", at)) != std::string::npos; ++at) ++verdicts;
        EXPECT_EQ(verdicts, args.size() - 2) << samples::PackingName(packing);
    }
}

// A repack keeps every value, here an index past the palette of 4 colours:
// create reads what it wrote as check does, and keeps nothing of it.
TEST_F(Check, CreateKeepsNoFileThatDepartsFromTheLayout) {
    YafaBuilder b;
    b.info = {16, 1, 8, 1, 1, YAFA_MODE_CHUNKY, 0};
    b.palette = {0, 0x111111, 0x222222, 0x333333};
    b.frames = {{0, 1, 200, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}};
    const std::string input = dir.Write("index.yafa", b.Build());
    // The input has to be damaged but still readable: were it refused, create would stop at
    // reading it and the check of the written file would not be reached.
    ASSERT_EQ(Yafa({"check", input}).status, kExitDamaged);
    // The output path already holds a file. A failed create has to leave these four bytes as they
    // were, neither truncated nor replaced.
    const Bytes before = {'k', 'e', 'p', 't'};
    const std::string out = dir.Write("out.yafa", before);
    const CommandResult r = Yafa({"create", input, "-o", out});
    EXPECT_EQ(r.status, kExitRefused) << r.out;
    EXPECT_NE(r.err.find("not written: the written file does not keep to the layout (byte "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("colour index 200"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(out), "kept");
    // Two files are expected, the input and the old output; a third would be something that create
    // left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2u) << "the temporary file is removed";
}

// Random bytes, or an IFF of another type, have no YAFA header to find
// fault with: the refusal is the one finding, whatever their size fields say.
TEST_F(Check, AFileThatIsNoYafaFormIsRefusedWithNothingElseSaid) {
    Bytes noise(4000);
    // A fixed pattern and not real random bytes, so each run sees the same file. It begins with 7
    // and 138, which is not a FORM tag.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 131 + 7);
    Bytes ilbm = Animation();
    std::memcpy(ilbm.data() + 8, "ILBM", 4);
    // A size that does not fit the file, which would be a finding of its own in a YAFA file. It
    // shows that the type is judged first and the size then left unmentioned.
    PutBE32(ilbm, 4, 12345);
    for (const auto& [name, bytes] : {std::pair{"noise.yafa", noise}, std::pair{"ilbm.yafa", ilbm}}) {
        const CommandResult r = Yafa({"check", dir.Write(name, bytes)});
        EXPECT_EQ(r.status, kExitRefused) << name;
        EXPECT_EQ(r.out.find("FORM gives its size"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("refused"), std::string::npos) << r.out;
    }
}

TEST_F(Check, JsonNamesEachFindingWithItsOffsetAndKind) {
    Bytes bent = Animation();
    // One departure in the first file and none in the second. The exit status must report the
    // damaged file although the one after it is in order, and the array must hold a verdict for
    // both.
    PutBE32(bent, 4, 0);
    const std::string a = dir.Write("a.yafa", bent);
    const std::string b = dir.Write("b.yafa", Animation());
    const CommandResult r = Yafa({"check", "--json", a, b});
    EXPECT_EQ(r.status, kExitDamaged);
    EXPECT_EQ(r.out.front(), '[');
    for (const char* part : {"\"status\":\"departs\"", "\"status\":\"ok\"", "{\"offset\":4,\"kind\":\"departure\"",
                             "\"width\":32", "\"frameCount\":3", "\"findings\":[]"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
    }
    // The same bytes through standard input, without JSON: the finding keeps its offset, and the
    // dash stands where the file name would.
    const CommandResult piped = Yafa({"check", "-"}, std::string(bent.begin(), bent.end()));
    EXPECT_EQ(piped.status, kExitDamaged);
    EXPECT_NE(piped.out.find("-: byte 4: the FORM gives its size as 0"), std::string::npos) << piped.out;
}

}  // namespace
}  // namespace yafa::test

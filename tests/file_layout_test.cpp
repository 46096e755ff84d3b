// The files the writer and `yafa create` make keep to the layout as an
// independent strict reading sees it; and that reading finds each field
// bent on purpose.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pack/fast_pack.h"
#include "pack/nuke_pack.h"
#include "pack/pack_smallest.h"
#include "pack/rake_pack.h"
#include "pack/s404_pack.h"
#include "pack/xpkf_pack.h"
#include "samples/sample_animation.h"
#include "support/layout_reader.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/yafa_tool.h"
#include "writer/yafa_writer.h"

namespace yafa::test {
namespace {

using writer::Bytes;

// Gives an empty string exactly when there are no lines, so comparing with "" both tests for a
// clean reading and prints the departures when it fails.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Does no bounds check: the caller must make sure that at + 4 does not pass the end of the file.
uint32_t BE32(const Bytes& file, size_t at) {
    return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
}

// Where the data of the first chunk with tag begin.
size_t ChunkData(const Bytes& file, const char* tag) {
    // Starts at 12, after the FORM tag, its size and the form type. The condition leaves room for
    // a whole chunk header, so the tag and size reads stay inside the file.
    for (size_t pos = 12; pos + 8 <= file.size();) {
        const size_t size = BE32(file, pos + 4);
        if (std::memcmp(&file[pos], tag, 4) == 0) return pos + 8;
        // Chunks start at even offsets, and the pad byte is not counted in the size. A chunk of 3
        // bytes takes 8 + 3 + 1 = 12 bytes.
        pos += 8 + size + size % 2;
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still
    // be returned.
    ADD_FAILURE() << "no " << tag;
    return 0;
}

// Overwrites four bytes in place and adjusts nothing else. A test that changes the file's length
// has to put the sizes that depend on it right itself.
void PutBE32(Bytes& file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

TEST(FileLayout, EveryPackingOfTheSampleKeepsToTheLayout) {
    using samples::Packing;
    for (Packing packing : {Packing::Stored, Packing::S404, Packing::Fast, Packing::Nuke, Packing::Rake, Packing::Mixed}) {
        EXPECT_EQ(Joined(LayoutDepartures(samples::MakeSampleAnimation(packing))), "") << samples::PackingName(packing);
    }
}

TEST(FileLayout, EveryPackOfCreateKeepsToTheLayout) {
    // Holds both the input and the outputs, so it has to live until the last output has been read
    // back.
    TempDir dir;
    const std::string sample = dir.Write("sample.yafa", samples::MakeSampleAnimation());
    for (const char* pack : {"stored", "s404", "fast", "nuke", "rake", "smallest"}) {
        const std::string out = (dir.path() / (std::string(pack) + ".yafa")).string();
        const CommandResult r = Yafa({"create", sample, "-o", out, "--pack", pack, "--delta", "none"});
        // ASSERT rather than EXPECT: after a failed command there may be no output to read, and
        // its error text says more than a layout finding would.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Joined(LayoutDepartures(AsBytes(ReadFileBytes(out)))), "") << pack;
    }
}

// A small animation of compressible frames, each packed by pack.
Bytes Animation(const std::function<Bytes(const Bytes&)>& pack) {
    writer::YafaBuilder b;
    // Two planes of 32 x 8 make 64 bytes a frame, and two planes can select the four colours
    // below.
    b.info = {32, 8, 2, 1, 3, 0, 0};
    b.palette = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    // Three bytes on purpose: the odd length forces a pad byte, which one of the cases below
    // bends.
    b.extraChunks = {{"ANNO", {'h', 'i', '!'}}};
    for (int n = 0; n < 3; ++n) {
        Bytes frame(32 / 8 * 8 * 2);
        // Runs of five equal bytes out of 0x00, 0x55 and 0xAA, shifted by one value per frame so
        // that the frames differ. For i = 7 and n = 1, (1 + 1) % 3 * 0x55 gives 0xAA.
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t((i / 5 + size_t(n)) % 3 * 0x55);
        b.frames.push_back(pack(frame));
    }
    return b.Build();
}

Bytes Xpkf(const Bytes& frame, ChunkPacker packer, const char* id, bool endTypeOnly = false) {
    XpkfPackOptions options;
    // Copies exactly four characters, so id must have at least that many.
    std::memcpy(options.packerId, id, 4);
    options.packer = packer;
    options.endTypeOnly = endTypeOnly;
    return PackXpkf(frame, options);
}

// A RAKE chunk as it was written before it carried its look-ahead word.
std::vector<uint8_t> RakeWithoutLookAhead(std::span<const uint8_t> output, size_t start, size_t length) {
    std::vector<uint8_t> chunk = PackRakeChunk(output, start, length);
    // Counts on the packer returning at least 4 bytes; with fewer the unsigned subtraction would
    // wrap to a huge size.
    chunk.resize(chunk.size() - 4);
    return chunk;
}

// A NUKE chunk cut to its first 4 bytes: its readers run out of words.
std::vector<uint8_t> NukeCutShort(std::span<const uint8_t> output, size_t start, size_t length) {
    std::vector<uint8_t> chunk = PackNukeChunk(output, start, length);
    chunk.resize(4);
    return chunk;
}

Bytes Fast(const Bytes& f) { return Xpkf(f, &PackFastChunk, "FAST"); }

// Three literals and a control word: its other 13 literal flags read past
// the chunk's 5 bytes.
std::vector<uint8_t> FastReadingPastItsData(std::span<const uint8_t>, size_t, size_t) { return {1, 2, 3, 0, 0}; }

// A case with an empty finding must give no departure at all; these show that a finding elsewhere
// comes from the bend and not from the packer. For the others the text only has to occur among the
// findings, since one bent field may lead to several. The make functions run inside the loop, so
// each case starts from a newly built file.
TEST(FileLayout, TheStrictReadingFindsEachBentField) {
    const struct {
        const char* what;
        std::function<Bytes()> make;
        const char* finding;  // empty: the file keeps to the layout
    } cases[] = {
        {"FAST frames as written", [] { return Animation(Fast); }, ""},
        {"RAKE frames as written", [] { return Animation([](const Bytes& f) { return Xpkf(f, &PackRakeChunk, "RAKE"); }); }, ""},
        {"S404 frames as written", [] { return Animation([](const Bytes& f) { return PackS404(f); }); }, ""},
        {"an end chunk of its type alone",
         [] { return Animation([](const Bytes& f) { return Xpkf(f, &PackFastChunk, "FAST", true); }); },
         "no whole end chunk"},
        {"RAKE chunks without the look-ahead word",
         [] { return Animation([](const Bytes& f) { return Xpkf(f, &RakeWithoutLookAhead, "RAKE"); }); },
         "window reads past"},
        {"a FAST chunk whose last flags read past it",
         [] { return Animation([](const Bytes& f) { return Xpkf(f, &FastReadingPastItsData, "FAST"); }); },
         "FAST stream reads outside"},
        {"NUKE frames as written", [] { return Animation([](const Bytes& f) { return Xpkf(f, &PackNukeChunk, "NUKE"); }); }, ""},
        {"a NUKE chunk cut short",
         [] { return Animation([](const Bytes& f) { return Xpkf(f, &NukeCutShort, "NUKE"); }); },
         "NUKE stream reads outside"},
        {"an S404 last frame with nothing after it",
         [] {
             Bytes file = Animation([](const Bytes& f) { return PackS404(f); });
             // Cuts off the bytes after the last frame, then corrects the FORM and BODY sizes to
             // match. Without those corrections the reading would also meet wrong chunk sizes, and
             // the case would no longer isolate the missing room.
             file.resize(file.size() - kS404ReadPastFrame);
             PutBE32(file, 4, uint32_t(file.size() - 8));
             const size_t body = ChunkData(file, "BODY");
             // The size field sits 4 bytes before the data. Taking everything up to the end of the
             // file as the size relies on BODY being the last chunk.
             PutBE32(file, body - 4, uint32_t(file.size() - body));
             return file;
         },
         "block reaches past the BODY"},
        {"a FORM size 2 short",
         [] {
             Bytes file = Animation(Fast);
             // The right value is the file size less the 8 bytes of tag and size; 10 makes it 2
             // short.
             PutBE32(file, 4, uint32_t(file.size() - 10));
             return file;
         },
         "FORM size"},
        {"a pad byte that is not 0",
         [] {
             Bytes file = Animation(Fast);
             // The ANNO data fills offsets 0 to 2, so offset 3 is its pad byte.
             file[ChunkData(file, "ANNO") + 3] = 1;
             return file;
         },
         "pad byte"},
        {"a PROF end short of the BODY",
         [] {
             Bytes file = Animation([](const Bytes& f) { return f; });
             // Frames are stored unpacked here, so the third entry, at offset 8, should be 3 * 64
             // = 192. It becomes 191, one byte short of the BODY.
             PutBE32(file, ChunkData(file, "PROF") + 8, 3 * 64 - 1);
             return file;
         },
         "BODY holds"},
        {"an XPKF length 1 long",
         [] {
             Bytes file = Animation(Fast);
             const size_t frame = ChunkData(file, "BODY");
             // The first frame starts at the BODY data, and its length field lies 4 bytes in. Only
             // that frame is bent.
             PutBE32(file, frame + 4, BE32(file, frame + 4) + 1);
             return file;
         },
         "XPKF length"},
        {"an XPKF unpacked length of 0",
         [] {
             Bytes file = Animation(Fast);
             PutBE32(file, ChunkData(file, "BODY") + 12, 0);
             return file;
         },
         "XPKF unpacked length"},
        {"a colour component with other low bytes",
         [] {
             Bytes file = Animation(Fast);
             // Skips the 4-byte head, the 12 bytes of colour 0 and the first component of colour
             // 1, and lands on the second byte of its second component. Flipping a bit there
             // leaves the component's top byte as it was.
             file[ChunkData(file, "DRGB") + 4 + 12 + 5] ^= 1;
             return file;
         },
         "colour component"},
    };
    for (const auto& c : cases) {
        const std::string found = Joined(LayoutDepartures(c.make()));
        if (std::string(c.finding).empty()) {
            EXPECT_EQ(found, "") << c.what;
        } else {
            EXPECT_NE(found.find(c.finding), std::string::npos) << c.what << ": " << found;
        }
    }
}

}  // namespace
}  // namespace yafa::test

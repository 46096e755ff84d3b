/*
 * Builds small YAFA files in memory, opens them through a fake host and checks either the refusal
 * or the fields that opening derives from the header. Form lays out the given chunks literally, so
 * it can produce wrong orders and absent chunks, while Simple hands a well-formed single-frame
 * animation to YafaBuilder. Both end as bytes passed to PluginFixture, whose host counts open
 * files and records how each was opened. Refused files must leave that count at zero, and accepted
 * ones are inspected through the YafaAnim and the control block. Many expected numbers are byte
 * offsets or sizes that follow from the layout InfoData and Form write.
 */
#include <gtest/gtest.h>

#include "container/open_anim.h"
#include "container/yafa_anim.h"
#include "format/xpkf_format.h"
#include "support/plugin_fixture.h"

namespace yafa::test {
namespace {

using writer::AppendBE16;
using writer::AppendBE32;
using writer::AppendChunk;
using writer::YafaBuilder;

// Returns the 14 data bytes of an INFO chunk as seven big-endian words. The speed comes last in
// the parameters because it has a default, but it is written fourth, between depth and frames. As
// the first chunk of a file its data starts at byte 20, which puts the mode word at 30.
Bytes InfoData(uint16_t w, uint16_t h, uint16_t depth, uint16_t frames, uint16_t mode, uint16_t flags,
               uint16_t speed = 5) {
    Bytes d;
    for (uint16_t v : {w, h, depth, speed, frames, mode, flags}) AppendBE16(d, v);
    return d;
}

// FORM YAFA with the given chunks, exactly as listed.
Bytes Form(std::initializer_list<std::pair<const char*, Bytes>> chunks, const char* type = "YAFA") {
    Bytes body;
    for (const auto& [tag, data] : chunks) AppendChunk(body, tag, data);
    Bytes file = {'F', 'O', 'R', 'M'};
    // The FORM size counts the four type bytes as well as the chunks, hence the 4. The first chunk
    // therefore starts at byte 12, and one that follows a leading INFO starts at 12 + 8 + 14 = 34.
    AppendBE32(file, uint32_t(body.size() + 4));
    // Takes exactly four characters of the type, without a terminator.
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A builder for one frame at speed 5 whose data is 16 zero bytes whatever the dimensions. That is
// enough for tests that open a file and look at its header fields without decoding a picture.
YafaBuilder Simple(uint16_t w, uint16_t h, uint16_t depth, uint16_t mode, uint16_t flags) {
    YafaBuilder b;
    b.info = {w, h, depth, 5, 1, mode, flags};
    b.frames = {Bytes(16, 0)};
    return b;
}

// Each case must give null and also leave no file open in the host, since a refusal can come after
// the file was opened and partly read.
TEST(OpenAnim, RefusesWhatIsNotAYafaFileAndClosesIt) {
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"shorter than 12 bytes", {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'Y', 'A'}},
        {"not FORM", Form({{"INFO", InfoData(8, 8, 1, 1, 0, 0)}, {"BODY", {}}}, "YAFA")},
        {"another FORM type", Form({{"BODY", {}}}, "ILBM")},
        {"no BODY", Form({{"INFO", InfoData(8, 8, 1, 1, 0, 0)}})},
        {"frame mode 5", Form({{"INFO", InfoData(8, 8, 1, 1, 5, 0)}, {"BODY", {}}})},
        {"PROF before INFO", Form({{"PROF", Bytes(4, 0)}, {"INFO", InfoData(8, 8, 1, 1, 0, 0)}, {"BODY", {}}})},
        {"TTBL with no frames", Form({{"INFO", InfoData(8, 8, 1, 0, 0, 0)}, {"TTBL", Bytes(2, 0)}, {"BODY", {}}})},
        {"chunk size past 2 GiB", Form({{"INFO", InfoData(8, 8, 1, 1, 0, 0)}}, "YAFA")},
        {"65535 x 65535 pixels", Form({{"INFO", InfoData(65535, 65535, 8, 1, 4, 0)}, {"BODY", {}}})},
    };
    for (const auto& c : cases) {
        Bytes file = c.file;
        // Form cannot express these two kinds of damage, so the bytes are altered here, picked by
        // the case's name. The comparison goes through std::string because the names are plain
        // pointers.
        if (std::string(c.what) == "not FORM") file[0] = 'L';
        if (std::string(c.what) == "chunk size past 2 GiB") {
            // A chunk header alone, announcing 0xFFFFFFF0 bytes. Read as a signed 32-bit number
            // that size would be -16, and a seek by it would go backwards.
            file.insert(file.end(), {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xF0});
        }
        // A fresh fixture for each case, so that the count of open files belongs to this case
        // alone.
        PluginFixture fx;
        EXPECT_EQ(fx.Open(file), nullptr) << c.what;
        EXPECT_EQ(fx.host.openFiles(), 0) << c.what;
    }
}

// The reasons behind OpenAnim's null, one per refusal, with what they name.
TEST(OpenAnim, EachRefusalNamesItsCause) {
    const struct {
        const char* what;
        Bytes file;
        int32_t requestFlags;
        OpenCause cause;
        // Byte position in the file that the refusal points at. It is 0 for causes that concern
        // the header's values as a whole, such as the budget or a request for indices.
        int64_t offset;
        // The number the cause speaks of: the mode found, the depth of a true-colour file, or the
        // bytes a handle would need. For the delta case that is 484,000,000 for pixels,
        // 242,176,000 for the plane buffers, as much again for the frame block, 121,000,000 for
        // the conversion, and the margin. A row of 11000 pixels takes 1376 bytes because it is
        // rounded up to whole 16-bit words.
        uint64_t value;
    } cases[] = {
        {"not IFF", Bytes(40, 'x'), 0, OpenCause::kNotIff, 0, 0},
        {"other FORM type", Form({{"BODY", Bytes(4, 0)}}, "ILBM"), 0, OpenCause::kOtherFormType, 8, 0},
        {"file ends before BODY", Form({{"INFO", InfoData(8, 8, 1, 1, 0, 0)}}), 0, OpenCause::kNoBody, 34, 0},
        {"damaged chunk tag", Form({{"INFO", InfoData(8, 8, 1, 1, 0, 0)}, {"\x01ODY", Bytes(4, 0)}}), 0,
         OpenCause::kDamagedChunkTag, 34, 0},
        {"frame mode 5", Form({{"INFO", InfoData(8, 8, 1, 1, 5, 0)}, {"BODY", Bytes(4, 0)}}), 0,
         OpenCause::kFrameMode, 30, 5},
        {"PROF before INFO",
         Form({{"PROF", Bytes(4, 0)}, {"INFO", InfoData(8, 8, 1, 1, 0, 0)}, {"BODY", Bytes(4, 0)}}), 0,
         OpenCause::kTableBeforeInfo, 12, 0},
        {"TTBL with frame count 0",
         Form({{"INFO", InfoData(8, 8, 1, 0, 0, 0)}, {"TTBL", Bytes(2, 0)}, {"BODY", Bytes(4, 0)}}), 0,
         OpenCause::kTableBeforeInfo, 34, 0},
        {"indices of HAM", Form({{"INFO", InfoData(8, 8, 6, 1, 0, YAFA_FLAG_HAM)}, {"BODY", Bytes(4, 0)}}),
         REQUEST_PALETTE_INDICES, OpenCause::kIndicesOfHam, 0, 0},
        {"indices of true colour", Form({{"INFO", InfoData(8, 8, 24, 1, 4, 0)}, {"BODY", Bytes(4, 0)}}),
         REQUEST_PALETTE_INDICES, OpenCause::kIndicesOfTrueColour, 0, 24},
        // 11000 x 11000 pixels of 4 bytes and two plane buffers of 8 planes,
        // then one frame in its output block with its margin and conversion.
        {"delta file over the budget",
         Form({{"INFO", InfoData(11000, 11000, 8, 1, 0, YAFA_FLAG_DELTA)}, {"BODY", Bytes(4, 0)}}), 0,
         OpenCause::kOverBudget, 0,
         uint64_t{11000} * 11000 * 4 + 2 * uint64_t{11000} * 1376 * 8 + 2 * uint64_t{11000} * 1376 * 8 +
             XPKF_OUTPUT_MARGIN + uint64_t{11000} * 11000},
        {"chunky file over the budget", Form({{"INFO", InfoData(16384, 16384, 8, 1, 4, 0)}, {"BODY", Bytes(4, 0)}}),
         0, OpenCause::kOverBudget, 0, uint64_t{16384} * 16384 * 6 + XPKF_OUTPUT_MARGIN},
    };
    for (const auto& c : cases) {
        // The host is told only null; the file stays with the fixture's host.
        PluginFixture fx;
        // The first open goes the way a host does and shows null alone. It also places the file in
        // the fixture's host, so the second open below can reach it by name and ask for the cause.
        EXPECT_EQ(fx.Open(c.file, c.requestFlags), nullptr) << c.what;
        OpenAnimControl control{};
        control.requestFlags = c.requestFlags;
        OpenResult result;
        // The name has to match the one under which the fixture stored its first file; otherwise
        // the cause would be kCannotOpen instead of the expected one.
        EXPECT_EQ(OpenAnimWithCause("file0.yafa", &control, result), nullptr) << c.what;
        EXPECT_EQ(result.cause, c.cause) << c.what;
        EXPECT_EQ(result.offset, c.offset) << c.what;
        EXPECT_EQ(result.value, c.value) << c.what;
        // The limit is compared just for the budget cause, where it stands beside the needed bytes
        // in value.
        if (c.cause == OpenCause::kOverBudget) {
            EXPECT_EQ(result.limit, kHandleBudget) << c.what;
        }
        if (c.cause == OpenCause::kOtherFormType) {
            EXPECT_EQ(std::string(result.tag, result.tag + 4), "ILBM");
        }
        // Checked after both attempts, so neither entry point may leave the file open on a
        // refusal.
        EXPECT_EQ(fx.host.openFiles(), 0) << c.what;
    }
    // A name the host does not know fails before any byte is read, which needs a cause of its own.
    PluginFixture fx;
    OpenAnimControl control{};
    OpenResult result;
    EXPECT_EQ(OpenAnimWithCause("no such file", &control, result), nullptr);
    EXPECT_EQ(result.cause, OpenCause::kCannotOpen);
}

TEST(OpenAnim, MissingFileFails) {
    PluginFixture fx;
    OpenAnimControl control{};
    EXPECT_EQ(OpenAnim("no such file", &control), nullptr);
    EXPECT_EQ(fx.host.openFiles(), 0);
}

TEST(OpenAnim, ReadsTheHeaderChunksAndReports) {
    YafaBuilder b = Simple(20, 10, 5, 0, 0);
    b.palette.assign(16, 0);
    // The three bytes of each colour differ, so a swapped channel would show. Entry 0 is 0x010203
    // and entry 15 is 0x102030.
    for (uint32_t k = 0; k < 16; ++k) b.palette[k] = 0x010203 * (k + 1);
    // An odd-sized chunk and an empty one that the reader does not know; the palette and sizes
    // must still come out right with them in the file.
    b.extraChunks = {{"ODD!", Bytes(7, 0xEE)}, {"NULL", {}}};
    PluginFixture fx;
    OpenAnimControl control{};
    // Filled with values other than zero beforehand, so the checks below can tell a field that
    // opening clears from one it leaves alone.
    control.unused2 = 77;
    control.zero4 = control.zero5 = 9;
    YafaAnim* anim = fx.Open(b.Build(), 0, &control);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(control.width, 20);
    EXPECT_EQ(control.height, 10);
    EXPECT_EQ(control.frameCount, 1);
    EXPECT_EQ(control.depth, 5);
    EXPECT_EQ(control.zero4, 0);
    EXPECT_EQ(control.zero5, 0);
    EXPECT_EQ(control.unused2, 77);
    // 20 pixels round up to two 16-bit words, so a plane's row takes 4 bytes and not 3.
    EXPECT_EQ(anim->rowBytes, 4);
    EXPECT_EQ(anim->speed, 5);
    for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(anim->palette[k], 0x010203 * (k + 1));
    // The file gives 16 colours; the rest of the 256 entries must read as black and not as
    // leftover memory.
    for (int k = 16; k < 256; ++k) EXPECT_EQ(anim->palette[k], 0u);
    EXPECT_EQ(anim->nextFrame, 0);
    EXPECT_EQ(anim->activePlane, 0);
    EXPECT_EQ(fx.host.openFiles(), 1);
    fx.Close(anim);
    EXPECT_EQ(fx.host.openFiles(), 0);
}

// Reaching BODY without an INFO is no refusal: the animation opens with zero size and zero frames.
// Frame 0 is then already out of range, so loading it gives null and its delay is 0.
TEST(OpenAnim, BodyBeforeInfoIsAnEmptyAnimation) {
    PluginFixture fx;
    OpenAnimControl control{};
    YafaAnim* anim = fx.Open(Form({{"BODY", {}}}), 0, &control);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(control.width, 0);
    EXPECT_EQ(control.frameCount, 0);
    LoadFrameControl lf{};
    EXPECT_EQ(LoadFrame(anim, 0, &lf), nullptr);
    EXPECT_EQ(GetFrameDelay(anim, 0), 0);
}

TEST(OpenAnim, UnknownChunksAreSkippedWithTheirPadByte) {
    // A 7-byte chunk takes 8 bytes; after it, one of size 0 takes none.
    Bytes file = Form({{"INFO", InfoData(16, 1, 1, 1, 0, 0)}, {"ABCD", Bytes(7, 1)}, {"EFGH", {}}, {"BODY", Bytes(2, 0xF0)}});
    PluginFixture fx;
    YafaAnim* anim = fx.Open(file);
    ASSERT_NE(anim, nullptr);
    // BODY's two data bytes are the last in the file. The chunks start at 12, 34, 50 and 58, so
    // the data starts at 66 of 68 bytes; without the pad byte after ABCD the next tag would be
    // sought at 49.
    EXPECT_EQ(size_t(anim->bodyStart), file.size() - 2);
}

// HAM spends two bits on control, so depth 6 has 2^4 = 16 colours and depth 8 has 64. A palette
// block is 12 bytes a colour plus 8, thus 16 * 12 + 8 = 200, and it is 0 where there are no
// palette colours. A stored frame is its pixel bytes, plus that block when each frame has a
// palette: 100 + 392 at depth 5. Modes 1 and 3 add no pixel bytes, which leaves 0 or the block
// alone.
TEST(OpenAnim, DerivesColoursAndSizes) {
    const struct {
        uint16_t w, h, depth, mode, flags;
        int32_t colorCount, blockSize, storedFrameSize;
    } cases[] = {
        {16, 10, 6, 0, YAFA_FLAG_HAM, 16, 200, 2 * 6 * 10},
        {16, 10, 8, 0, YAFA_FLAG_HAM, 64, 776, 2 * 8 * 10},
        {16, 10, 5, 0, 0, 32, 392, 2 * 5 * 10},
        {16, 10, 5, 0, YAFA_FLAG_FRAME_PALETTE, 32, 392, 100 + 392},
        {16, 10, 0, 0, 0, 1, 20, 0},
        {16, 10, 15, 4, 0, 0, 0, 320},
        {16, 10, 24, 4, 0, 0, 0, 480},
        {16, 10, 8, 4, 0, 256, 3080, 160},
        {16, 10, 8, 1, 0, 256, 3080, 0},
        {16, 10, 8, 3, YAFA_FLAG_FRAME_PALETTE, 256, 3080, 3080},
        {20, 3, 24, 0, 0, 0, 0, 4 * 24 * 3},
    };
    for (const auto& c : cases) {
        PluginFixture fx;
        YafaAnim* anim = fx.Open(Simple(c.w, c.h, c.depth, c.mode, c.flags).Build());
        ASSERT_NE(anim, nullptr) << c.depth;
        EXPECT_EQ(anim->colorCount, c.colorCount) << c.depth << " mode " << c.mode;
        EXPECT_EQ(anim->paletteBlockSize, c.blockSize) << c.depth << " mode " << c.mode;
        EXPECT_EQ(anim->storedFrameSize, c.storedFrameSize) << c.depth << " mode " << c.mode;
    }
}

// Columns of byte units follow the padded row, so width 20 gives 4. Word and long units count just
// those that fit whole in the width: 20 / 16 gives 1 and 20 / 32 gives 0. With both unit flags
// set, word wins; with both full-frame flags set, NO_FULL wins.
TEST(OpenAnim, DeltaLayout) {
    const struct {
        uint16_t w, mode, depth, flags;
        int32_t depthAfter, unit, columns, fullFrames;
    } cases[] = {
        {20, 0, 3, YAFA_FLAG_DELTA, 3, 1, 4, 2},
        {20, 0, 3, YAFA_FLAG_DELTA | YAFA_FLAG_DELTA_WORD, 3, 2, 1, 2},
        {20, 0, 3, YAFA_FLAG_DELTA | YAFA_FLAG_DELTA_LONG, 3, 4, 0, 2},
        {40, 0, 3, YAFA_FLAG_DELTA | YAFA_FLAG_DELTA_WORD | YAFA_FLAG_DELTA_LONG, 3, 2, 2, 2},
        {48, 0, 3, YAFA_FLAG_DELTA | YAFA_FLAG_DELTA_LONG | YAFA_FLAG_ONE_FULL, 3, 4, 1, 1},
        {16, 0, 3, YAFA_FLAG_DELTA | YAFA_FLAG_NO_FULL, 3, 1, 2, 0},
        {16, 0, 3, YAFA_FLAG_DELTA | YAFA_FLAG_NO_FULL | YAFA_FLAG_ONE_FULL, 3, 1, 2, 0},
        {16, 4, 24, YAFA_FLAG_DELTA, 8, 1, 2, 2},
        {16, 3, 1, YAFA_FLAG_DELTA, 8, 1, 2, 2},
    };
    for (const auto& c : cases) {
        PluginFixture fx;
        OpenAnimControl control{};
        YafaAnim* anim = fx.Open(Simple(c.w, 7, c.depth, c.mode, c.flags).Build(), 0, &control);
        ASSERT_NE(anim, nullptr);
        // Modes 3 and 4 with deltas work on eight planes, so the depth in the file, 24 or 1, is
        // replaced by 8 both in the handle and in what the host is told.
        EXPECT_EQ(anim->depth, c.depthAfter);
        EXPECT_EQ(control.depth, c.depthAfter);
        EXPECT_EQ(anim->deltaUnit, c.unit) << c.w << " " << c.flags;
        EXPECT_EQ(anim->deltaColumns, c.columns) << c.w << " " << c.flags;
        EXPECT_EQ(anim->fullFrames, c.fullFrames) << c.flags;
        // Delta files report no fixed stored size, unlike the files in the test above.
        EXPECT_EQ(anim->storedFrameSize, 0);
        // One buffer holds every plane of a picture: 7 rows of 2 bytes in 8 planes are 112 bytes
        // for the 16-pixel chunky case.
        EXPECT_EQ(anim->planeBufferSize, size_t(7) * size_t(anim->rowBytes) * size_t(c.depthAfter));
        ASSERT_NE(anim->planes[0], nullptr);
        ASSERT_NE(anim->planes[1], nullptr);
    }
}

TEST(OpenAnim, PaletteIndicesOnlyForPaletteAnimations) {
    const struct {
        uint16_t depth, mode, flags;
        bool opens;
    } cases[] = {
        {24, 4, 0, false}, {15, 4, 0, false}, {6, 0, YAFA_FLAG_HAM, false}, {8, 0, YAFA_FLAG_HAM, false},
        {8, 0, 0, true},   {8, 4, 0, true},   {1, 0, 0, true},
    };
    for (const auto& c : cases) {
        PluginFixture fx;
        EXPECT_EQ(fx.Open(Simple(16, 4, c.depth, c.mode, c.flags).Build(), REQUEST_PALETTE_INDICES) != nullptr, c.opens)
            << c.depth << " " << c.flags;
        // An accepted animation keeps its file open for later frames; a refused one must have
        // closed it.
        EXPECT_EQ(fx.host.openFiles(), c.opens ? 1 : 0);
    }
}

// The versions sit on both sides of each change: tagged opening starts at 6, writing the depth at
// 9, and tag 6 at 10. Both tag values are offered to every version, so a missing tag is due to the
// version and not to a zero value.
TEST(OpenAnim, HostVersionDecidesTagsAndDepth) {
    const struct {
        int32_t version;
        int plain, tagged;
        std::vector<uint32_t> tags;
        bool depthWritten;
    } cases[] = {
        {5, 1, 0, {}, false},
        {6, 0, 1, {1}, false},
        {8, 0, 1, {1}, false},
        {9, 0, 1, {1}, true},
        {10, 0, 1, {1, 6}, true},
    };
    for (const auto& c : cases) {
        PluginFixture fx(c.version);
        OpenAnimControl control{};
        control.openTagValue1 = 0x1111;
        control.openTagValue6 = 0x6666;
        // No real depth is -1, so finding it afterwards proves the field was not written for a
        // version below 9.
        control.depth = -1;
        ASSERT_NE(fx.Open(Simple(16, 4, 3, 0, 0).Build(), 0, &control), nullptr);
        EXPECT_EQ(fx.host.opens, c.plain) << c.version;
        EXPECT_EQ(fx.host.taggedOpens, c.tagged) << c.version;
        std::vector<uint32_t> tags;
        for (const HostTag& t : fx.host.lastTags) tags.push_back(t.tag);
        EXPECT_EQ(tags, c.tags) << c.version;
        // A plain open passes no tags, so there is no first element to look at for version 5.
        if (c.tagged) {
            EXPECT_EQ(fx.host.lastTags[0].value, 0x1111u);
        }
        EXPECT_EQ(control.depth, c.depthWritten ? 3 : -1) << c.version;
    }
}

// Version 10 accepts both tags, and openTagValue1 stays zero here, so its absence comes from the
// value alone.
TEST(OpenAnim, OnlyNonZeroValuesBecomeTags) {
    PluginFixture fx(10);
    OpenAnimControl control{};
    control.openTagValue6 = 0x6666;
    ASSERT_NE(fx.Open(Simple(16, 4, 3, 0, 0).Build(), 0, &control), nullptr);
    ASSERT_EQ(fx.host.lastTags.size(), 1u);
    EXPECT_EQ(fx.host.lastTags[0].tag, 6u);
}

// The earlier tables hold different numbers, so keeping either would show: a frame end of 99
// instead of 16, or a delay of 20 instead of 7 * 20 = 140.
TEST(OpenAnim, LaterTablesReplaceEarlierOnes) {
    Bytes prof1, prof2, ttbl1, ttbl2;
    AppendBE32(prof1, 99);
    AppendBE32(prof2, 16);
    AppendBE16(ttbl1, 1);
    AppendBE16(ttbl2, 7);
    const Bytes file = Form({{"INFO", InfoData(16, 8, 1, 1, 0, 0)},
                             {"PROF", prof1},
                             {"TTBL", ttbl1},
                             {"PROF", prof2},
                             {"TTBL", ttbl2},
                             {"BODY", Bytes(16, 0)}});
    PluginFixture fx;
    YafaAnim* anim = fx.Open(file);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->frameEnds[0], 16u);
    EXPECT_EQ(GetFrameDelay(anim, 0), 140);
}

TEST(OpenAnim, DamagedPaletteChunksStayInsideTheTable) {
    // A count above 256 fills the table and no more; a size shorter than the
    // entries still moves on to the next chunk.
    Bytes drgb;
    // Claims 300 entries and really supplies them, so a reader that trusted the count would write
    // 44 colours beyond the 256-entry table.
    AppendBE16(drgb, 300);
    AppendBE16(drgb, 0);
    for (uint32_t k = 0; k < 300; ++k) writer::AppendColor(drgb, k);
    Bytes shortDrgb;
    // Claims two entries, but the chunk ends after these four bytes.
    AppendBE16(shortDrgb, 2);
    AppendBE16(shortDrgb, 0);
    const Bytes big = Form({{"INFO", InfoData(16, 8, 1, 1, 0, 0)}, {"DRGB", drgb}, {"BODY", Bytes(16, 0)}});
    const Bytes small = Form({{"INFO", InfoData(16, 8, 1, 1, 0, 0)}, {"DRGB", shortDrgb}, {"BODY", Bytes(16, 0)}});
    PluginFixture fx;
    YafaAnim* anim = fx.Open(big);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->palette[255], 255u);
    // Opening succeeds just when BODY is still found, which needs the next chunk to be located
    // from the chunk's size and not from where reading the colours stopped.
    EXPECT_NE(fx.Open(small), nullptr);
}

}  // namespace
}  // namespace yafa::test

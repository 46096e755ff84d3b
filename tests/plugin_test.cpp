/*
 * Calls the plugin's entry points directly, with a MemoryHost standing in for the host and
 * counting file type declarations and file opens. InitPlugin reads the host's version from the
 * record, fills the record in and keeps the service table for later calls such as OpenAnim. That
 * table outlives a single call, so a test that opens an animation first sets the table it needs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/memory_host.h"
#include "writer/yafa_writer.h"
#include "yafa/zvp.h"

namespace yafa::test {
namespace {

using writer::Bytes;

// The extra field directly behind the record shows whether InitPlugin writes past its end. The
// host version serves both ways: 10 goes in as the host's own, and 5 comes back.
TEST(InitPlugin, FillsTheRecordAndLeavesLaterFieldsAlone) {
    struct Extended {
        PluginInfo info;
        int32_t after;
    } record{};
    record.info.hostVersion = 10;
    record.after = 1234;
    MemoryHost host;
    EXPECT_EQ(InitPlugin(&record.info, host.services()), 1);
    const PluginInfo& i = record.info;
    EXPECT_EQ(i.capabilities, 0x00020008);
    EXPECT_EQ(i.version, 1);
    EXPECT_EQ(i.revision, 2);
    EXPECT_EQ(i.hostVersion, 5);
    EXPECT_EQ(i.hostRevision, 0);
    EXPECT_STREQ(i.name, "YAFA");
    EXPECT_STREQ(i.moduleName, "yafa");
    EXPECT_STREQ(i.description, "Enables Zelvano to load YAFA anims");
    EXPECT_STREQ(i.date, "18.05.23");
    EXPECT_NE(i.author, nullptr);
    EXPECT_NE(i.licence, nullptr);
    EXPECT_NE(i.url, nullptr);
    EXPECT_EQ(i.reserved12, 0);
    EXPECT_EQ(i.reserved13, 0);
    EXPECT_EQ(record.after, 1234);
}

TEST(InitPlugin, DeclaresTheFileTypeOnlyToRecentHosts) {
    // The limit is 5.3, with the version compared before the revision: 6.0 declares despite its
    // lower revision, and 4.9 does not despite its higher one.
    const struct {
        int32_t version, revision;
        int declares;
    } cases[] = {{5, 2, 0}, {5, 3, 1}, {6, 0, 1}, {10, 0, 1}, {4, 9, 0}};
    for (const auto& c : cases) {
        // A new host for each case starts the count at zero again.
        MemoryHost host;
        PluginInfo info{};
        info.hostVersion = c.version;
        info.hostRevision = c.revision;
        EXPECT_EQ(InitPlugin(&info, host.services()), 1);
        EXPECT_EQ(host.declares, c.declares) << c.version << "." << c.revision;
    }
}

TEST(InitPlugin, NullTableFillsTheRecordAndDeclaresNothing) {
    MemoryHost host;
    PluginInfo info{};
    info.hostVersion = 10;
    EXPECT_EQ(InitPlugin(&info, nullptr), 1);
    EXPECT_EQ(info.capabilities, 0x00020008);
    EXPECT_EQ(host.declares, 0);
}

// A null record has nothing to fill and no version to judge by: the table
// given with it is kept all the same (a later null table keeps it too), and
// no file type is declared.
TEST(InitPlugin, NullRecordKeepsTheTableItWasGiven) {
    writer::YafaBuilder b;
    b.info = {16, 1, 1, 1, 1, 0, 0};
    b.frames = {Bytes(4, 0)};
    const Bytes file = b.Build();
    MemoryHost first;
    PluginInfo info{};
    info.hostVersion = 10;
    InitPlugin(&info, first.services());
    MemoryHost second;
    second.AddFile("a", file);
    EXPECT_EQ(InitPlugin(nullptr, second.services()), 1);
    EXPECT_EQ(InitPlugin(nullptr, nullptr), 1);
    EXPECT_EQ(InitPlugin(&info, nullptr), 1);
    EXPECT_EQ(second.declares, 0);
    OpenAnimControl control{};
    YafaAnim* anim = OpenAnim("a", &control);
    ASSERT_NE(anim, nullptr);
    // Only the host whose table is in use counts the open, so the two counters tell which table
    // survived the three calls.
    EXPECT_EQ(second.opens, 1);
    EXPECT_EQ(first.opens, 0);
    CloseAnim(anim);
}

TEST(SmallEntryPoints, AnswerAsRegistered) {
    // The value is compared as a whole, not bit by bit: 0x00020008 contains the bit of 8 and still
    // gets 0.
    for (const auto& [value, answer] : {std::pair{8, 4}, {0, 0}, {4, 0}, {0x00020008, 0}}) {
        EXPECT_EQ(GetExtensions(value), answer) << value;
    }
    const char* format = GetAnimFormat();
    EXPECT_STREQ(format, "YAFA");
    // Compares addresses, not text: repeated calls must return the same string.
    EXPECT_EQ(GetAnimFormat(), format);
    ClosePlugin();
}

}  // namespace
}  // namespace yafa::test

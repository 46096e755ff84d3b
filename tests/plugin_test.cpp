#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/memory_host.h"
#include "yafa/zvp.h"

namespace yafa::test {
namespace {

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
    const struct {
        int32_t version, revision;
        int declares;
    } cases[] = {{5, 2, 0}, {5, 3, 1}, {6, 0, 1}, {10, 0, 1}, {4, 9, 0}};
    for (const auto& c : cases) {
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

TEST(SmallEntryPoints, AnswerAsRegistered) {
    for (const auto& [value, answer] : {std::pair{8, 4}, {0, 0}, {4, 0}, {0x00020008, 0}}) {
        EXPECT_EQ(GetExtensions(value), answer) << value;
    }
    const char* format = GetAnimFormat();
    EXPECT_STREQ(format, "YAFA");
    EXPECT_EQ(GetAnimFormat(), format);
    ClosePlugin();
}

}  // namespace
}  // namespace yafa::test

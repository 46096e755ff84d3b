/*
 * Checks that Cursor and Writer refuse accesses outside their block, and that overlapping copies
 * repeat bytes they have just written.
 */
#include "plugin/cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace yafa {
namespace {

TEST(Cursor, ReadsBigEndianAndRefusesOutsideTheBlock) {
    const std::array<uint8_t, 6> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    Cursor c(bytes);
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    uint8_t v8 = 0;
    ASSERT_TRUE(c.TakeBE32(v32));
    EXPECT_EQ(v32, 0x12345678u);
    // Two bytes are left of the four needed, so the read is refused and the position stays at 4.
    EXPECT_FALSE(c.TakeBE32(v32));
    EXPECT_EQ(c.pos(), 4u);
    ASSERT_TRUE(c.TakeBE16(v16));
    EXPECT_EQ(v16, 0x9ABC);
    EXPECT_FALSE(c.Take8(v8));
    ASSERT_TRUE(c.TakeBack8(v8));
    EXPECT_EQ(v8, 0xBC);
    ASSERT_TRUE(c.Seek(1));
    EXPECT_FALSE(c.TakeBackBE16(v16));
    EXPECT_EQ(c.pos(), 1u);
    EXPECT_FALSE(c.Seek(7));
}

TEST(Writer, CopiesRepeatWhatTheyJustWroteAndStayInside) {
    std::vector<uint8_t> up = {1, 2, 0, 0, 0, 0};
    Writer w(up);
    ASSERT_TRUE(w.CopyUp(2, 2, 4));
    EXPECT_EQ(up, (std::vector<uint8_t>{1, 2, 1, 2, 1, 2}));
    EXPECT_FALSE(w.CopyUp(2, 3, 1));
    EXPECT_FALSE(w.CopyUp(5, 1, 2));

    std::vector<uint8_t> down = {0, 0, 0, 0, 7, 8};
    Writer d(down);
    // Writes indexes 3 down to 0, each from the byte above: the 7 at index 4 moves to 3, then 2, 1
    // and 0.
    ASSERT_TRUE(d.CopyDown(4, 1, 4));
    EXPECT_EQ(down, (std::vector<uint8_t>{7, 7, 7, 7, 7, 8}));
    EXPECT_FALSE(d.CopyDown(4, 3, 1));
    EXPECT_FALSE(d.CopyDown(2, 1, 3));
}

}  // namespace
}  // namespace yafa

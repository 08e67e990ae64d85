// The members only the toolkit uses: port blocks, index/data pairs, the AMD indirect
// registers, the refresh toggle and the keystroke push.
#include <gtest/gtest.h>

#include <array>

#include "hw/hardware_access.h"
#include "hw/poll_limits.h"
#include "support/traced_board.h"

namespace trevlo::hw {
namespace {

using test_support::LinesStartingWith;
using test_support::TracedBoard;

// These are the PC's CMOS index and data ports; the indexed calls take the pair as arguments.
constexpr std::uint16_t kIndex = 0x70;
constexpr std::uint16_t kData = 0x71;

// CMOS registers 0x10.. hold 0x10, 0x11, ... so that every index reads as itself.
constexpr const char* kCmosBoard = R"(
[[cmos.bytes]]
register = 0x10
values = [0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17]
)";

// Tracing starts in the constructor, so a test that sets something up first has to discard those
// lines with TakeTrace.
class IndexedTest : public ::testing::Test {
 protected:
  IndexedTest() : board(kCmosBoard), access(board.platform()) { board.StartTrace(); }

  TracedBoard board;
  HardwareAccess access;
};

// The order of the index writes does not change the value: index 0x11 is read first but supplies
// the high byte, so 0x11 and 0x10 make 0x1110.
TEST_F(IndexedTest, WordAndDwordReadsGoHighIndexFirst) {
  EXPECT_EQ(access.IndexedReadWord(kIndex, kData, 0x10), 0x1110);
  EXPECT_EQ(access.IndexedReadDword(kIndex, kData, 0x14), 0x17161514u);
  EXPECT_EQ(
      LinesStartingWith(board.TakeTrace(), "io w 8 0x0070"),
      (std::vector<std::string>{"io w 8 0x0070 0x11", "io w 8 0x0070 0x10", "io w 8 0x0070 0x17",
                                "io w 8 0x0070 0x16", "io w 8 0x0070 0x15", "io w 8 0x0070 0x14"}));
}

// Writes run in the opposite direction to reads. 0xBBAA at 0x20 puts 0xAA in index 0x20 and then
// 0xBB in 0x21, each index write directly followed by its data write.
TEST_F(IndexedTest, WordAndDwordWritesGoLowByteFirst) {
  access.IndexedWriteWord(kIndex, kData, 0x20, 0xBBAA);
  access.IndexedWriteDword(kIndex, kData, 0x30, 0x44332211);
  EXPECT_EQ(board.TakeTrace(), (std::vector<std::string>{
                                   "io w 8 0x0070 0x20",
                                   "io w 8 0x0071 0xAA",
                                   "io w 8 0x0070 0x21",
                                   "io w 8 0x0071 0xBB",
                                   "io w 8 0x0070 0x30",
                                   "io w 8 0x0071 0x11",
                                   "io w 8 0x0070 0x31",
                                   "io w 8 0x0071 0x22",
                                   "io w 8 0x0070 0x32",
                                   "io w 8 0x0071 0x33",
                                   "io w 8 0x0070 0x33",
                                   "io w 8 0x0071 0x44",
                               }));
  EXPECT_EQ(access.IndexedReadDword(kIndex, kData, 0x30), 0x44332211u);
}

TEST_F(IndexedTest, RangesSkipListedIndexesAndStopAtTheBufferEnd) {
  std::array<std::uint8_t, 8> buffer;
  // The 0xEE filler tells bytes the call left alone from bytes it set to zero.
  buffer.fill(0xEE);
  const std::uint16_t skipped[] = {0x12};
  // The end index 0x15 is exclusive and is also the value returned. Skipped index 0x12 still uses
  // its place in the buffer, which is set to 0, and its number is never sent to the index port.
  EXPECT_EQ(access.IndexedReadRange(kIndex, kData, 0x10, 0x15, buffer, skipped), 0x15);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 8>{0x10, 0x11, 0x00, 0x13, 0x14, 0xEE, 0xEE, 0xEE}));
  EXPECT_TRUE(LinesStartingWith(board.TakeTrace(), "io w 8 0x0070 0x12").empty());

  // First is taken as 8 bits; a buffer shorter than the range ends it early.
  std::array<std::uint8_t, 3> small{};
  // 0x113 is cut to 0x13, and three bytes of buffer cover 0x13 to 0x15, so the return value 0x16
  // is the first index not read.
  EXPECT_EQ(access.IndexedReadRange(kIndex, kData, 0x113, 0x20, small), 0x16);
  EXPECT_EQ(small, (std::array<std::uint8_t, 3>{0x13, 0x14, 0x15}));

  const std::uint8_t source[] = {0xA0, 0xA1, 0xA2};
  const std::uint16_t keep[] = {0x41};
  board.TakeTrace();
  // A skipped index uses up its source byte: 0xA1 belongs to 0x41 and is dropped, so 0xA2 still
  // goes to 0x42.
  EXPECT_EQ(access.IndexedWriteRange(kIndex, kData, 0x40, 0x43, source, keep), 0x43);
  EXPECT_EQ(LinesStartingWith(board.TakeTrace(), "io w 8 0x0071"),
            (std::vector<std::string>{"io w 8 0x0071 0xA0", "io w 8 0x0071 0xA2"}));

  // The whole-range forms cover indexes 0..255 and no more.
  std::array<std::uint8_t, 256> all{};
  EXPECT_EQ(access.IndexedReadRange(kIndex, kData, all), 256);
  EXPECT_EQ(all[0x17], 0x17);
  // An end of 0x300 is held to 256, since an index is only 8 bits wide.
  EXPECT_EQ(access.IndexedReadRange(kIndex, kData, 0x00, 0x300, std::span(all)), 256);
}

TEST_F(IndexedTest, PortBlocksSkipListedPorts) {
  std::array<std::uint8_t, 2> bytes{};
  // Selecting CMOS register 0x13 makes the data port read 0x13, a value that cannot be confused
  // with the zero given for the skipped port.
  access.OutByte(kIndex, 0x13);
  board.TakeTrace();
  const std::uint16_t skipped[] = {0x70};
  access.InBlockSkipping(0x70, bytes, skipped);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 2>{0x00, 0x13}));
  EXPECT_EQ(board.TakeTrace(), (std::vector<std::string>{"io r 8 0x0071 0x13"}));

  const std::uint8_t out[] = {0x14, 0x99};
  const std::uint16_t notData[] = {0x71};
  // Only the index port is written. Had 0x99 reached port 0x71 it would have replaced CMOS
  // register 0x14, and the read below would not give 0x14.
  access.OutBlockSkipping(0x70, out, notData);
  EXPECT_EQ(board.TakeTrace(), (std::vector<std::string>{"io w 8 0x0070 0x14"}));
  access.InBlock(0x71, std::span(bytes).first(1));
  EXPECT_EQ(bytes[0], 0x14);
}

// 00:18.2 as a plain configuration space: its index register keeps what is written, so
// bit 31 reads back only when the index carried it.
constexpr const char* kIndirectBoard = R"(
[[pci.function]]
bdf = "00:18.0"
vendor = 0x1022
device = 0x1300
class = 0x060000
header_type = 0x80
[[pci.function]]
bdf = "00:18.2"
vendor = 0x1022
device = 0x1302
class = 0x060000
bytes = [{ offset = 0x64, values = [0x0D, 0xD0, 0xFE, 0xCA] }]
)";

TEST(AmdIndirect, CompletionWaitIsBoundedAndReported) {
  TracedBoard board(kIndirectBoard);
  HardwareAccess access(board.platform());
  board.StartTrace();
  std::uint32_t value = 0;
  // The index register keeps 0x00000010, so bit 31 never appears and the read gives up after
  // kAmdIndirectPolls reads, with all ones in the value.
  EXPECT_FALSE(access.AmdIndirectRead(0x60, 0x10, value));
  EXPECT_EQ(value, 0xFFFFFFFFu);
  const std::vector<std::string> trace = board.TakeTrace();
  EXPECT_EQ(trace.front(), "io w 32 0x0CF8 0x8000C260");
  EXPECT_EQ(trace[1], "io w 32 0x0CFC 0x00000010");
  EXPECT_EQ(LinesStartingWith(trace, "io r 32 0x0CFC 0x00000010").size(), kAmdIndirectPolls);
  EXPECT_TRUE(LinesStartingWith(trace, "io w 32 0x0CF8 0x8000C264").empty());  // data unread

  // An index that reads back with bit 31 completes at once and gives the data register.
  EXPECT_TRUE(access.AmdIndirectRead(0x60, 0x80000010, value));
  EXPECT_EQ(value, 0xCAFED00Du);
  board.TakeTrace();

  // The write also reports failure, because 0x40000020 reads back without bit 31. The data has
  // been stored in register 0x64 by then, as the last check shows.
  EXPECT_FALSE(access.AmdIndirectWrite(0x60, 0x20, 0x01020304));
  const std::vector<std::string> writes = LinesStartingWith(board.TakeTrace(), "io w 32 0x0CFC");
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], "io w 32 0x0CFC 0x01020304");  // data to reg + 4 first
  EXPECT_EQ(writes[1], "io w 32 0x0CFC 0x40000020");  // then the index with the write bit
  EXPECT_EQ(access.PciReadDword(Bus{0}, Device{0x18}, Function{2}, 0x64), 0x01020304u);
}

TEST(RefreshToggles, CountsToggleOfPort61Bit4) {
  TracedBoard board("");
  HardwareAccess access(board.platform());
  board.StartTrace();
  EXPECT_TRUE(access.WaitRefreshToggles(3));
  // Three toggles take four reads: the first gives the level to compare with, and each later one
  // sees the bit changed.
  EXPECT_EQ(LinesStartingWith(board.TakeTrace(), "io r 8 0x0061").size(), 4u);
  EXPECT_TRUE(access.WaitRefreshToggles(0));
}

TEST(PushKeystroke, FillsTheKeyboardBufferUntilItIsFull) {
  TracedBoard board("");
  HardwareAccess access(board.platform());
  int pushed = 0;
  // The limit of 64 ends the loop if no push is ever refused, and the last check then fails.
  while (pushed < 64 && access.PushKeystroke(0x1C0D))
    ++pushed;
  EXPECT_GT(pushed, 0);
  EXPECT_LT(pushed, 64);  // a full buffer refuses
}

}  // namespace
}  // namespace trevlo::hw

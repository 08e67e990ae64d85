/*
 * Checks how far a program can reach in memory before and after it switches the processor to flat
 * mode. Each test makes a board, may hand EnterFlatMode a table register image, a descriptor table
 * and a selector, and then probes addresses through the board's memory. A refused switch doesn't
 * throw: it leaves a reason in flatModeRefusal and the 64 KiB limit in place, so the fault comes
 * at the first access beyond it.
 */
#include <gtest/gtest.h>

#include "board/board.h"
#include "board_fixture.h"

namespace trevlo::board {
namespace {

using testing::EnterFlatMode;
using testing::FlatTable;
using testing::MakeBoard;
using testing::TableRegister;

// Expects the access to end the run with a board fault naming its address.
template <typename Access>
void ExpectFault(Access access, const std::string& address) {
  // An access that returns normally is recorded as a failure without ending the test, so the cases
  // after it still run. Exceptions of other types pass through and fail the test.
  try {
    access();
    ADD_FAILURE() << "no fault for an access at " << address;
  } catch (const BoardFault& fault) {
    EXPECT_NE(std::string(fault.what()).find(address), std::string::npos) << fault.what();
  }
}

TEST(FlatModeTest, BeforeTheSwitchOnlyTheFirst64KiBAreReachable) {
  auto board = MakeBoard("");
  auto& memory = board->memory();
  memory.Write8(0xFFFF, 0x5A);
  EXPECT_EQ(memory.Read8(0xFFFF), 0x5A);
  // Little-endian: the untouched 0 at 0xFFFE is the low byte and 0x5A at 0xFFFF the high one.
  EXPECT_EQ(memory.Read16(0xFFFE), 0x5A00);
  ExpectFault([&] { memory.Read8(0x10000); }, "0x00010000");
  // The dword covers 0xFFFD to 0x10000. The fault names where the access starts, not the byte that
  // crossed the limit.
  ExpectFault([&] { memory.Read32(0xFFFD); }, "0x0000FFFD");  // its last byte is past the limit
  ExpectFault([&] { memory.Write8(0xE0000000, 0); }, "0xE0000000");
  ExpectFault([&] { memory.Read32(0x000F0000); }, "0x000F0000");
}

TEST(FlatModeTest, AValidDataDescriptorOpens4GiB) {
  auto board = MakeBoard("");
  EnterFlatMode(*board);
  EXPECT_EQ(board->boardProcessor().flatModeRefusal(), "");
  EXPECT_EQ(board->memory().Read32(0x00100000), 0u);
  // The last dword that fits, ending exactly at 0xFFFFFFFF. It reads as all ones.
  EXPECT_EQ(board->memory().Read32(0xFFFFFFFC), 0xFFFFFFFFu);
  // Even a 4 GiB segment ends: a dword at its last bytes faults.
  ExpectFault([&] { board->memory().Read32(0xFFFFFFFE); }, "0xFFFFFFFE");
}

TEST(FlatModeTest, AnyOtherDescriptorLeavesThe64KiBLimit) {
  // Selector 0x10 picks the third 8-byte descriptor, bytes 16 to 23 of the table. The register
  // limit is the offset of the last valid byte, so 0x17 covers all 24.
  struct Case {
    const char* what;
    std::size_t byte;  // which byte of the table to change (24: none)
    std::uint8_t value;
    std::uint16_t selector = 0x10;
    std::uint16_t limit = 0x17;
  };
  // Rows on byte 21 change one access bit each: 0x12 clears present, 0x96 sets expand-down, 0x82
  // clears the code-or-data bit. In byte 22, 0xC7 keeps 4 KiB units but lowers the limit to 2 GiB.
  // Selector 0x14 is 0x10 with the LDT bit, and 0x13 asks for privilege 3. Limit 0x16 cuts off the
  // descriptor's last byte.
  const Case cases[] = {
      {"not present", 21, 0x12},
      {"code segment", 21, 0x9A},
      {"read-only data", 21, 0x90},
      {"expand-down", 21, 0x96},
      {"system descriptor", 21, 0x82},
      {"byte granular", 22, 0x4F},
      {"limit below 4 GiB", 22, 0xC7},
      {"limit low word", 16, 0xFE},
      {"base not 0", 18, 0x01},
      {"base high byte", 23, 0x01},
      {"null selector", 24, 0, 0x00},
      {"code selector", 24, 0, 0x08},
      {"LDT selector", 24, 0, 0x14},
      {"RPL above DPL", 24, 0, 0x13},
      {"selector past the table", 24, 0, 0x18, 0x1F},
      {"register limit short of the selector", 24, 0, 0x10, 0x16},
  };
  for (const Case& c : cases) {
    auto board = MakeBoard("");
    auto table = FlatTable();
    // Rows with byte 24 lie past the table's end and leave it valid, so the selector or limit
    // alone causes the refusal.
    if (c.byte < table.size())
      table[c.byte] = c.value;
    EnterFlatMode(*board, table, TableRegister(c.limit), c.selector);
    EXPECT_NE(board->boardProcessor().flatModeRefusal(), "") << c.what;
    ExpectFault([&] { board->memory().Read8(0x10000); }, "0x00010000");
  }
  auto board = MakeBoard("");
  const auto table = FlatTable();
  // A register image is 6 bytes, a 2-byte limit and a 4-byte base; this one is a byte short.
  const std::array<std::uint8_t, 5> shortRegister{0x17, 0, 0, 0, 0};
  board->processor().EnterFlatMode(shortRegister, table, 0x10);
  ExpectFault([&] { board->memory().Read8(0x10000); }, "0x00010000");
}

TEST(FlatModeTest, TheDescriptorIsReadWhereTheTableRegisterPoints) {
  // The program's copy at 0x7C00 is the valid table, or a broken one; the register image
  // points there, above 1 MiB (A20 is off: the processor reaches 0x7C00), or at empty
  // memory; the copy handed over beside the image never counts.
  auto broken = FlatTable();
  broken[21] = 0x12;  // not present
  const std::array<std::uint8_t, 24> zeros{};
  struct Case {
    const char* what;
    std::array<std::uint8_t, 24> inMemory;
    std::uint32_t base;
    std::array<std::uint8_t, 24> beside;
    bool opens;
  };
  // The copy beside the image is the opposite of what each result would suggest: valid where the
  // switch must fail, zeros where it must work. With A20 off, address bit 20 is dropped, so
  // 0x107C00 reaches 0x7C00.
  const Case cases[] = {
      {"base over empty memory", FlatTable(), 0xDEAD0000, FlatTable(), false},
      {"a broken table where it points", broken, 0x7C00, FlatTable(), false},
      {"a valid table where it points", FlatTable(), 0x7C00, zeros, true},
      {"a base that wraps without A20", FlatTable(), 0x107C00, zeros, true},
  };
  for (const Case& c : cases) {
    auto board = MakeBoard("");
    // The table is written before the switch, which works because 0x7C00 lies within the first 64
    // KiB.
    for (std::size_t i = 0; i < c.inMemory.size(); ++i)
      board->memory().Write8(0x7C00 + static_cast<std::uint32_t>(i), c.inMemory[i]);
    auto reg = TableRegister();
    // The base follows the 2-byte limit, lowest byte first.
    for (unsigned i = 0; i < 4; ++i)
      reg[2 + i] = static_cast<std::uint8_t>(c.base >> (8 * i));
    board->processor().EnterFlatMode(reg, c.beside, 0x10);
    EXPECT_EQ(board->boardProcessor().flatModeRefusal().empty(), c.opens) << c.what;
    if (c.opens) {
      EXPECT_EQ(board->memory().Read8(0x10000), 0u) << c.what;
    } else {
      ExpectFault([&] { board->memory().Read8(0x10000); }, "0x00010000");
    }
  }
}

TEST(FlatModeTest, InterruptFlagIsSavedAndRestored) {
  auto board = MakeBoard("");
  auto& cpu = board->processor();
  // The result is the state before the call, true and then false, so nested sections can each
  // restore what they found and an inner one doesn't turn interrupts on early.
  EXPECT_TRUE(cpu.DisableInterrupts());
  EXPECT_FALSE(cpu.DisableInterrupts());
  cpu.RestoreInterrupts(false);
  EXPECT_FALSE(board->machine().cpu.interruptsEnabled);
  cpu.RestoreInterrupts(true);
  EXPECT_TRUE(board->machine().cpu.interruptsEnabled);
  EXPECT_TRUE(cpu.RealMode());
}

}  // namespace
}  // namespace trevlo::board

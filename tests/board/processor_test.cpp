/*
 * Checks the board's processor registers and its low-memory buffers against boards described in
 * TOML text. The processor tests load a register block, make a call and read the answer back from
 * the same block; a refused MSR access shows as a false return. The low-memory tests hold buffers
 * while they allocate and release, because a buffer's address depends on which others are still
 * alive.
 */
#include <gtest/gtest.h>

#include "board_fixture.h"

namespace trevlo::board {
namespace {

using testing::MakeBoard;

TEST(ProcessorTest, MsrTableReadsWritesAndFaults) {
  auto board = MakeBoard(R"(
    [[cpu.msr]]
    number = 0xC001001F
    value = 0x0008000000000010
    [[cpu.msr]]
    number = 0x1B
    value = 0xFEE00900
    writable = false
  )");
  auto& cpu = board->processor();
  platform::CpuRegisters regs;
  regs.ecx = 0xC001001F;
  ASSERT_TRUE(cpu.ReadMsr(regs, 0, 0));
  EXPECT_EQ(regs.eax, 0x10u);
  EXPECT_EQ(regs.edx, 0x00080000u);
  EXPECT_EQ(regs.ecx, 0xC001001Fu);
  // Bit 14 of EDX is bit 46 of the 64-bit MSR, so EDX goes from 0x00080000 to 0x00084000.
  regs.edx |= 1u << 14;
  ASSERT_TRUE(cpu.WriteMsr(regs, 0, 0));
  // A fresh register block shows that the new value comes from the board and not from what the
  // write left in regs.
  platform::CpuRegisters again;
  again.ecx = 0xC001001F;
  ASSERT_TRUE(cpu.ReadMsr(again, 0, 0));
  EXPECT_EQ(again.edx, 0x00084000u);

  regs = {};
  regs.ecx = 0x1B;
  EXPECT_FALSE(cpu.WriteMsr(regs, 0, 0));  // read-only
  ASSERT_TRUE(cpu.ReadMsr(regs, 0, 0));
  EXPECT_EQ(regs.eax, 0xFEE00900u);
  regs.ecx = 0x10;  // not on this board
  EXPECT_FALSE(cpu.ReadMsr(regs, 0, 0));
  EXPECT_FALSE(cpu.WriteMsr(regs, 0, 0));
}

TEST(ProcessorTest, CpuidGivesVendorLeafAndTableLeaves) {
  auto board = MakeBoard(R"(
    [cpu]
    vendor = "AuthenticAMD"
    [[cpu.cpuid]]
    leaf = 1
    eax = 0x00100F42
    [[cpu.cpuid]]
    leaf = 4
    subleaf = 1
    eax = 0x41
    [[cpu.cpuid]]
    leaf = 0x80000001
    ecx = 0x37FF
  )");
  platform::CpuRegisters regs;
  board->processor().Cpuid(regs);
  // Leaf 0 reports the highest basic leaf in the table, here 4; leaf 0x80000000 below does the
  // same for the extended range.
  EXPECT_EQ(regs.eax, 4u);
  const auto text = [](std::uint32_t word) {
    return std::string{static_cast<char>(word), static_cast<char>(word >> 8),
                       static_cast<char>(word >> 16), static_cast<char>(word >> 24)};
  };
  EXPECT_EQ(text(regs.ebx) + text(regs.edx) + text(regs.ecx), "AuthenticAMD");
  regs = {1, 0, 0, 0};
  board->processor().Cpuid(regs);
  EXPECT_EQ(regs.eax, 0x00100F42u);
  regs = {4, 0, 1, 0};
  board->processor().Cpuid(regs);
  EXPECT_EQ(regs.eax, 0x41u);
  regs = {4, 0, 2, 0};
  board->processor().Cpuid(regs);
  EXPECT_EQ(regs.eax, 0u);
  regs = {0x80000000u, 0, 0, 0};
  board->processor().Cpuid(regs);
  EXPECT_EQ(regs.eax, 0x80000001u);
  // Leaf 7 is not in the table, so the stale 5 in EBX must be overwritten with 0.
  regs = {7, 5, 5, 5};
  board->processor().Cpuid(regs);
  EXPECT_EQ(regs.ebx, 0u);
}

TEST(LowMemoryTest, BuffersLieInConventionalRamAndAreChecked) {
  auto board = MakeBoard("");
  testing::OpenAddressSpace(*board);
  auto& low = board->lowMemory();
  auto a = low.Allocate(100);
  auto b = low.Allocate(0);
  auto c = low.Allocate(16);
  ASSERT_TRUE(a && b && c);
  // Sizes round up to 16 bytes and an empty buffer still takes 16: 100 bytes use 0x70, so b lies
  // at 0x10070 and c at 0x10080.
  EXPECT_EQ(a->PhysicalAddress(), 0x10000u);
  EXPECT_EQ(b->PhysicalAddress(), 0x10070u);
  EXPECT_EQ(c->PhysicalAddress(), 0x10080u);
  const std::uint8_t bytes[] = {1, 2, 3};
  a->Write(97, bytes);
  EXPECT_EQ(board->memory().Read16(0x10062), 0x0302);  // the same RAM the program reads
  board->memory().Write8(0x10000, 0x7F);
  std::uint8_t first[1];
  a->Read(0, first);
  EXPECT_EQ(first[0], 0x7F);
  EXPECT_THROW(a->Write(98, bytes), BoardFault);
  // Adding the length to this offset in 32 bits would wrap to 0 and seem to fit.
  EXPECT_THROW(a->Read(0xFFFFFFFF, first), BoardFault);
  EXPECT_THROW(b->Write(0, bytes), BoardFault);

  // Released space is handed out again, zero-filled.
  a.reset();
  auto d = low.Allocate(48);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->PhysicalAddress(), 0x10000u);
  std::uint8_t zero[1] = {0xEE};
  d->Read(0, zero);
  EXPECT_EQ(zero[0], 0);
  EXPECT_EQ(low.Allocate(0x90000), nullptr);
  // Fills the space behind c except its last 0x40 bytes. The hole a left is 0x70 bytes, of which d
  // takes 0x30, so the free runs are 0x40 bytes each and 0x41 fits in neither.
  auto rest = low.Allocate(0x9FFFF - 0x10090 + 1 - 0x40);
  EXPECT_NE(rest, nullptr);
  EXPECT_NE(low.Allocate(0x40), nullptr);  // the gap behind d
  EXPECT_EQ(low.Allocate(0x41), nullptr);
}

TEST(LowMemoryTest, ABufferOutlivingItsBoardFaultsInsteadOfTouchingFreedMemory) {
  auto board = MakeBoard("");
  auto buffer = board->lowMemory().Allocate(4);
  board.reset();
  std::uint8_t byte[1];
  EXPECT_THROW(buffer->Read(0, byte), BoardFault);
}

}  // namespace
}  // namespace trevlo::board

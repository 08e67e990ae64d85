// Physical memory block operations and the pattern search, on a board's RAM.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "base/dyn_string.h"
#include "hw/hardware_access.h"
#include "support/traced_board.h"

namespace trevlo::hw {
namespace {

using test_support::LinesStartingWith;
using test_support::TracedBoard;

constexpr std::uint32_t kNotFound = HardwareAccess::NotFoundAddress;

std::span<const std::uint8_t> Bytes(const char* text) {
  return {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text)};
}

class MemSearchTest : public ::testing::Test {
 protected:
  MemSearchTest() : board("[memory]\nram_mib = 8\n"), access(board.platform()) {}

  void Put(std::uint32_t address, const char* text) { access.MemWriteBlock(address, Bytes(text)); }

  // Addresses of the byte reads a search makes, in order.
  std::vector<std::uint32_t> ReadAddresses() {
    std::vector<std::uint32_t> addresses;
    for (const std::string& line : LinesStartingWith(board.TakeTrace(), "mem r 8 ")) {
      addresses.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(8, 10), nullptr, 16)));
    }
    return addresses;
  }

  TracedBoard board;
  HardwareAccess access;
};

TEST_F(MemSearchTest, BlockReadCopiesConsecutiveBytesAscending) {
  Put(0x200000, "ABCDEFGH");
  std::array<std::uint8_t, 5> buffer{};
  board.StartTrace();
  EXPECT_TRUE(access.MemReadBlock(0x200002, buffer));
  EXPECT_EQ(ReadAddresses(),
            (std::vector<std::uint32_t>{0x200002, 0x200003, 0x200004, 0x200005, 0x200006}));
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "CDEFG");

  board.StartTrace();
  EXPECT_TRUE(access.MemReadBlock(0x200000, std::span<std::uint8_t>()));
  EXPECT_TRUE(board.TakeTrace().empty());
}

TEST_F(MemSearchTest, MatchStraddlingTwoWindowsIsFoundAtItsAddress) {
  // With byte steps the first window examines offsets 0..248 of an 8-byte pattern; one at
  // offset 250 lies across the window's end and is found from the second window.
  Put(0x200000 + 250, "$STRADL$");
  EXPECT_EQ(access.MemSearch(0x200000, 0x1000, "$STRADL$"), 0x200000u + 250);
}

TEST_F(MemSearchTest, ByteStepSearchOfTheFirmwareAreaRunsPastItsLength) {
  // 0x20000 bytes from 0xE0000 examine the candidates 0xE0000 through 0x100208.
  Put(0x100208, "$CN1368$");
  EXPECT_EQ(access.MemSearch(0xE0000, 0x20000, Skip{0}, Bytes("$CN1368$")), 0x100208u);
  Put(0x100208, "--------");
  Put(0x100209, "$CN1368$");
  EXPECT_EQ(access.MemSearch(0xE0000, 0x20000, Skip{0}, Bytes("$CN1368$")), kNotFound);
}

TEST_F(MemSearchTest, StrideSixteenExaminesExactlyItsCandidateRange) {
  // Length 0x10000 from 0xF0000: candidates 0xF0000, 0xF0010, ... 0x100830, read in
  // windows that cover 0xF0000 .. 0x10083F and nothing else.
  Put(0x100830, "$STRIDE$");
  board.StartTrace();
  EXPECT_EQ(access.MemSearch(0xF0000, 0x10000, Stride{16}, "$STRIDE$"), 0x100830u);
  const std::vector<std::uint32_t> reads = ReadAddresses();
  ASSERT_EQ(reads.size(), 0x10840u);
  for (std::uint32_t i = 0; i < reads.size(); ++i)
    ASSERT_EQ(reads[i], 0xF0000 + i);

  Put(0x100830, "--------");
  Put(0x100840, "$STRIDE$");  // one candidate too far
  Put(0x200008, "$STRIDE$");  // off the stride
  EXPECT_EQ(access.MemSearch(0xF0000, 0x10000, Stride{16}, "$STRIDE$"), kNotFound);
  EXPECT_EQ(access.MemSearch(0x200000, 0x1000, Stride{16}, "$STRIDE$"), kNotFound);
  EXPECT_EQ(access.MemSearch(0x200000, 0x1000, Stride{8}, "$STRIDE$"), 0x200008u);
}

TEST_F(MemSearchTest, SkipCountSelectsTheLaterMatchesInAddressOrder) {
  Put(0x300100, "#MATCH#");
  Put(0x300480, "#MATCH#");
  Put(0x300A00, "#MATCH#");
  EXPECT_EQ(access.MemSearch(0x300000, 0x1000, Skip{0}, "#MATCH#"), 0x300100u);
  EXPECT_EQ(access.MemSearch(0x300000, 0x1000, Skip{1}, "#MATCH#"), 0x300480u);
  EXPECT_EQ(access.MemSearch(0x300000, 0x1000, Skip{2}, "#MATCH#"), 0x300A00u);
  EXPECT_EQ(access.MemSearch(0x300000, 0x1000, Skip{3}, "#MATCH#"), kNotFound);
  EXPECT_EQ(access.MemSearch(0x300100, 0x1000, Stride{0x380}, Skip{1}, "#MATCH#"), 0x300480u);
}

TEST_F(MemSearchTest, StrideZeroSearchesInByteSteps) {
  Put(0x200123, "odd place");
  EXPECT_EQ(access.MemSearch(0x200000, 0x400, Stride{0}, "odd place"), 0x200123u);
}

TEST_F(MemSearchTest, EveryFormFindsTheSameMatch) {
  Put(0x210000, "FORM");
  Put(0x210040, "FORM");
  const std::span<const std::uint8_t> bytes = Bytes("FORM");
  const base::DynString text("FORM");
  const std::uint32_t s = 0x20F000;
  const std::uint32_t n = 0x2000;
  EXPECT_EQ(access.MemSearch(s, n, Stride{0x40}, Skip{1}, bytes), 0x210040u);
  EXPECT_EQ(access.MemSearch(s, n, Stride{0x40}, Skip{1}, "FORM"), 0x210040u);
  EXPECT_EQ(access.MemSearch(s, n, Stride{0x40}, Skip{1}, text), 0x210040u);
  EXPECT_EQ(access.MemSearch(s, n, Stride{0x40}, bytes), 0x210000u);
  EXPECT_EQ(access.MemSearch(s, n, Stride{0x40}, "FORM"), 0x210000u);
  EXPECT_EQ(access.MemSearch(s, n, Stride{0x40}, text), 0x210000u);
  EXPECT_EQ(access.MemSearch(s, n, Skip{1}, bytes), 0x210040u);
  EXPECT_EQ(access.MemSearch(s, n, Skip{1}, "FORM"), 0x210040u);
  EXPECT_EQ(access.MemSearch(s, n, Skip{1}, text), 0x210040u);
  EXPECT_EQ(access.MemSearch(s, n, bytes), 0x210000u);
  EXPECT_EQ(access.MemSearch(s, n, "FORM"), 0x210000u);
  EXPECT_EQ(access.MemSearch(s, n, text), 0x210000u);
}

TEST_F(MemSearchTest, DynStringPatternUsesItsDeclaredLength) {
  // A data-block string declares its size even past a NUL inside it.
  const std::uint8_t stored[] = {'I', 'D', 0x00, 0x00, '!'};
  access.MemWriteBlock(0x220000, stored);
  Put(0x21FF80, "IDxx");  // would match the text alone
  EXPECT_EQ(access.MemSearch(0x21FF00, 0x1000, base::DynString("ID", 4)), 0x220000u);
}

TEST_F(MemSearchTest, DegenerateSearchesFindNothingWithoutLooping) {
  Put(0x200000, "short");
  const std::array<std::uint8_t, 256> longPattern{};
  board.StartTrace();
  EXPECT_EQ(access.MemSearch(0x200000, 0, "short"), kNotFound);
  EXPECT_EQ(access.MemSearch(0x200000, 0x100, ""), kNotFound);
  EXPECT_EQ(access.MemSearch(0x200000, 0x100, std::span<const std::uint8_t>()), kNotFound);
  EXPECT_EQ(access.MemSearch(0x200000, 0x1000, longPattern), kNotFound);
  EXPECT_EQ(access.MemSearch(0x200000, 0x1000, static_cast<const char*>(nullptr)), kNotFound);
  EXPECT_TRUE(board.TakeTrace().empty());

  // A budget smaller than the pattern leaves a window with no candidate in it.
  EXPECT_EQ(access.MemSearch(0x200000, 4, "short"), kNotFound);
  EXPECT_EQ(ReadAddresses().size(), 4u);

  // The longest pattern allowed is still found.
  board.StopTrace();
  std::array<std::uint8_t, 255> longest;
  longest.fill(0x5A);
  access.MemWriteBlock(0x230000, longest);
  EXPECT_EQ(access.MemSearch(0x22FF00, 0x1000, longest), 0x230000u);
}

}  // namespace
}  // namespace trevlo::hw

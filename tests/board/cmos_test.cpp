#include <gtest/gtest.h>

#include "board/instance/board_instance.h"
#include "board_fixture.h"

namespace trevlo::board {
namespace {

using testing::MakeBoard;

// The index write must come first, as the data port acts on the register selected last. The data
// port is index + 1, so 0x70 pairs with 0x71 and 0x72 with 0x73.
std::uint8_t ReadCmos(platform::Ports& ports, std::uint16_t index, std::uint8_t reg) {
  ports.Out8(index, reg);
  return ports.In8(static_cast<std::uint16_t>(index + 1));
}

void WriteCmos(platform::Ports& ports, std::uint16_t index, std::uint8_t reg, std::uint8_t v) {
  ports.Out8(index, reg);
  ports.Out8(static_cast<std::uint16_t>(index + 1), v);
}

TEST(CmosTest, UpdateInProgressTogglesAsARunningClocksDoes) {
  auto board = MakeBoard("");
  auto& ports = board->ports();
  std::string pattern;
  // The flag moves on with the reads, not with real time, which makes the pattern exact: in each
  // 16 reads, 14 find it clear and 2 find it set.
  for (int i = 0; i < 32; ++i)
    pattern += (ReadCmos(ports, 0x70, 0x0A) & 0x80) != 0 ? '1' : '0';
  EXPECT_EQ(pattern, "00000000000000110000000000000011");
  // Bit 7 is masked off so that the check of the other bits doesn't depend on where in the cycle
  // this read falls.
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x0A) & 0x7F, 0x26);
}

TEST(CmosTest, AStuckUpdateFlagNeverClears) {
  auto board = MakeBoard("[cmos]\nupdate_flag = \"stuck\"\n");
  // 64 reads span four of the normal clock's 16-read cycles, so a flag that still toggled would be
  // seen clear.
  for (int i = 0; i < 64; ++i)
    EXPECT_NE(ReadCmos(board->ports(), 0x70, 0x0A) & 0x80, 0);
  WriteCmos(board->ports(), 0x70, 0x0A, 0x00);  // bit 7 is the clock's, not the program's
  EXPECT_NE(ReadCmos(board->ports(), 0x70, 0x0A) & 0x80, 0);
}

TEST(CmosTest, ExtendedBankAnswersOnlyOnItsPorts) {
  const struct {
    const char* bank;
    std::uint16_t answering;  // 0: none
  } cases[] = {{"0x72", 0x72}, {"0x74", 0x74}, {"none", 0}};
  for (const auto& c : cases) {
    auto board = MakeBoard(std::string("[cmos]\nextended_bank = \"") + c.bank + "\"\n");
    auto& ports = board->ports();
    // Both pairs are tried on each board; with "none", answering is 0 and matches neither, so both
    // must fail to give 0x69 back.
    for (const std::uint16_t pair : {std::uint16_t{0x72}, std::uint16_t{0x74}}) {
      WriteCmos(ports, pair, 0x90, 0x69);
      const bool answers = ReadCmos(ports, pair, 0x90) == 0x69;
      EXPECT_EQ(answers, pair == c.answering) << c.bank << " probed at " << pair;
    }
    // Register 0x90 through 0x70 is register 0x10: bit 7 of the index is the NMI mask.
    WriteCmos(ports, 0x70, 0x10, 0x5A);
    EXPECT_EQ(ReadCmos(ports, 0x70, 0x90), 0x5A) << c.bank;
    if (c.answering != 0) {
      // Also shows the banks are separate: 0x5A has just gone to register 0x10 of the first bank,
      // yet index 0x10 here still finds 0x69, kept at 0x90 of the 256 bytes.
      EXPECT_EQ(ReadCmos(ports, c.answering, 0x10), 0x69);  // the bank's low 7 index bits
      EXPECT_EQ(board->machine().cmos.contents()[0x90], 0x69);
    }
  }
}

TEST(CmosTest, ClockRegistersGiveTheBoardTimeInBcdOrBinary) {
  auto board = MakeBoard("[clock]\ntime = 2024-05-01T21:07:09Z\n");
  auto& ports = board->ports();
  // In BCD the hexadecimal digits read as the decimal ones, so 21 hours is 0x21.
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x00), 0x09);
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x02), 0x07);
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x04), 0x21);
  // Days of the week count from Sunday as 1.
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x06), 0x04);  // Wednesday
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x07), 0x01);
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x08), 0x05);
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x09), 0x24);
  WriteCmos(ports, 0x70, 0x0B, 0x04);  // binary, 12-hour
  // 21:00 is 9 PM: 9 in binary, with bit 7 set for PM, gives 0x89.
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x04), 0x89);
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x02), 7);
  // Bit 7 of register 0x0D says that the CMOS contents and time are valid.
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x0D), 0x80);
}

TEST(CmosTest, ContentsPersistAcrossOpensOfTheInstance) {
  testing::TempDir dir;
  testing::WriteText(dir.path() / "b.toml",
                     "[cmos]\nextended_bank = \"0x72\"\n[[cmos.bytes]]\nregister = 0x40\n"
                     "values = [0x11, 0x22]\n");
  std::string error;
  const base::Status made =
      instance::CreateBoardInstance(dir.path() / "inst", dir.path() / "b.toml");
  ASSERT_TRUE(made) << made.error();
  {
    auto opened = instance::VirtualBoard::Open(dir.path() / "inst");
    ASSERT_TRUE(opened) << opened.error();
    auto& board = *opened;
    auto& ports = board->ports();
    EXPECT_EQ(ReadCmos(ports, 0x70, 0x40), 0x11);  // from the board file
    WriteCmos(ports, 0x70, 0x41, 0x99);
    WriteCmos(ports, 0x72, 0x90, 0x77);
    const base::Status saved = board->SaveState();
    ASSERT_TRUE(saved) << saved.error();
    WriteCmos(ports, 0x70, 0x42, 0x33);  // saved when the board goes
  }
  auto opened = instance::VirtualBoard::Open(dir.path() / "inst");
  ASSERT_TRUE(opened) << opened.error();
  auto& board = *opened;
  auto& ports = board->ports();
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x40), 0x11);
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x41), 0x99);
  EXPECT_EQ(ReadCmos(ports, 0x70, 0x42), 0x33);
  EXPECT_EQ(ReadCmos(ports, 0x72, 0x90), 0x77);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "inst" / "cmos.bin.tmp"));

  testing::WriteText(dir.path() / "inst" / "cmos.bin", "short");
  const auto refused = instance::VirtualBoard::Open(dir.path() / "inst");
  EXPECT_FALSE(refused);
  error = refused.error();
  EXPECT_NE(error.find("holds 5 bytes, not 256"), std::string::npos) << error;
}

}  // namespace
}  // namespace trevlo::board

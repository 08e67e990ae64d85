#include "board/description/lspci_dump.h"

#include <gtest/gtest.h>

#include <random>

namespace trevlo::board {
namespace {

// Makes a full row of 16 bytes, so that appending one more byte gives a row that is too long.
std::string Row(unsigned offset, std::uint8_t first) {
  char text[80];
  std::snprintf(text, sizeof text, "%02x: %02x 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff",
                offset, first);
  return text;
}

TEST(LspciDumpTest, ReadsShortAndFullDumpsWithDomainsDetailLinesAndCrlf) {
  std::string text =
      "00:00.0 Host bridge: Some Vendor Device 1234 (rev 01)\r\n"
      "\tSubsystem: Another Vendor Device 5678\r\n"
      "00: 22 10 00 96 06 00 30 22\r\n"
      "30: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\r\n"
      "\r\n"
      "0000:00:1f.3 Audio device: Vendor\n";
  for (unsigned offset = 0; offset < 0x1000; offset += 16) {
    char row[80];
    std::snprintf(row, sizeof row, "%x: %02x 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n",
                  offset, offset >> 4 & 0xFF);
    text += row;
  }
  std::string error;
  const auto functions = description::ParseLspciDump(text, error);
  ASSERT_TRUE(functions) << error;
  ASSERT_EQ(functions->size(), 2u);
  const description::DumpedFunction& host = (*functions)[0];
  EXPECT_EQ(host.address, base::Bdf::Of(base::PciBus{0}, base::PciDevice{0}, base::PciFunction{0}));
  EXPECT_EQ(host.config[0x00], 0x22);
  EXPECT_EQ(host.config[0x07], 0x22);
  EXPECT_EQ(host.config[0x08], 0xFF);  // the row gave only 8 bytes
  EXPECT_EQ(host.config[0x10], 0xFF);  // rows 10 and 20 not given
  EXPECT_EQ(host.config[0x3F], 0x00);
  EXPECT_EQ(host.config[0x40], 0xFF);
  const description::DumpedFunction& audio = (*functions)[1];
  EXPECT_EQ(audio.address,
            base::Bdf::Of(base::PciBus{0}, base::PciDevice{0x1F}, base::PciFunction{3}));
  EXPECT_EQ(audio.config[0xFF0], 0xFF);
  EXPECT_EQ(audio.config[0xFF1], 0x01);
  EXPECT_EQ(audio.config[0x120], 0x12);
  EXPECT_EQ(audio.firstLine, 6u);
}

TEST(LspciDumpTest, EmptyTextHoldsNoFunctions) {
  std::string error;
  const auto functions = description::ParseLspciDump("\n  \n", error);
  // Text without functions is a success with an empty list, not a failed parse.
  ASSERT_TRUE(functions);
  EXPECT_TRUE(functions->empty());
}

TEST(LspciDumpTest, ReportsMalformedInputWithItsLine) {
  const std::string heading = "00:1f.3 SMBus: Device\n";
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"00: 86 80\n", "line 1: hex row before any function heading"},
      {"lspci output\n", "line 1: expected a function heading"},
      {heading + "00: 86 8g\n", "line 2: '8g' is not a hex byte"},
      {heading + "00: 868\n", "line 2: '868' is not a hex byte"},
      {heading + "08: 86\n", "line 2: row offset must be a multiple of 0x10"},
      {heading + "1000: 86\n", "line 2: expected a function heading"},
      {heading + "00: 86\n00: 80\n", "line 3: row 00 repeats"},
      {heading + Row(0, 1) + " 00\n", "line 2: more than 16 bytes"},
      {heading + "10:\n", "line 2: row without bytes"},
      {heading + "\n" + heading + "00: 00\n", "line 1: function 00:1f.3 has no hex rows"},
      {heading + "00: 00\n" + heading + "00: 00\n", "line 3: function 00:1f.3 was already given"},
      {"00:20.0 Bad device\n00: 00\n", "line 1: '00:20.0' is not a PCI function address"},
      {"00:1f.8 Bad function\n00: 00\n", "line 1: '00:1f.8' is not a PCI function address"},
      {"0001:00:1f.3 Other domain\n00: 00\n", "line 1: '0001:00:1f.3' is not a PCI function"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(description::ParseLspciDump(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n-> " << error;
  }
}

TEST(LspciDumpTest, ArbitraryBytesNeverCrashTheParser) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  const std::string alphabet = "0123456789abcdefABCDEF:. \t\r\n-xyz\x01\xff";
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t length = random() % 200;
    for (std::size_t i = 0; i < length; ++i)
      text += alphabet[random() % alphabet.size()];
    std::string error;
    const auto functions = description::ParseLspciDump(text, error);
    // A parse that fails must say why: no result together with an empty error breaks the contract.
    EXPECT_TRUE(functions || !error.empty());
  }
}

}  // namespace
}  // namespace trevlo::board

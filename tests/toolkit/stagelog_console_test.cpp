/*
 * Checks what the stage check command shows on screen, by running each printing function against
 * fakes and comparing the captured text. Coloured text lands in console.tagged, where a mark such
 * as {10} shows each colour set, while plain output lands in dos.standardOutput. The pass banner
 * writes to both, so both are compared there. The hex dump tests turn on one width, w, the number
 * of digits in the offset column, which shifts the heading and the rows by the same amount.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/stagelog/stage_check_console.h"
#include "toolkit_fakes.h"

namespace trevlo::toolkit::stagelog {
namespace {

// Heading for w = 2: two blanks over the offset digits, then one for the separator.
const std::string kHeading2 =
    "   00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F   0123456789ABCDEF\n";

class StageCheckConsoleTest : public ::testing::Test {
 protected:
  testing::FakeDos dos;
  testing::FakeConsole console;
};

TEST_F(StageCheckConsoleTest, UsageIsWhiteThenGrey) {
  PrintStageCheckUsage(console);
  EXPECT_EQ(console.tagged,
            "{15}Varnholt <action> <target> <option>\n\r"
            "    action : Enter | Exit | Add | Report\n\r"
            "    target : Passing | Stage | Patch | Event\n\r"
            "    option : Code=#\n\r"
            "# Auto generate report (Varnholt.log)\n\r"
            "{7}");
  EXPECT_EQ(dos.standardOutput.str(), "");
}

TEST_F(StageCheckConsoleTest, BannersInTheirColour) {
  PrintPassBanner(dos, console, 10);
  // The line break before the banner goes to standard output, so it does not show up in tagged.
  EXPECT_EQ(dos.standardOutput.str(), "\r\n");
  EXPECT_EQ(console.tagged,
            "{10}"
            " #######      ####      ######     ###### \r\n"
            " ########    ######    ########   ########\r\n"
            " ##    ##   ##    ##   ##     #   ##     #\r\n"
            " ##    ##   ##    ##    ###        ###    \r\n"
            " ########   ########     ####       ####  \r\n"
            " #######    ########       ###        ### \r\n"
            " ##         ##    ##   #     ##   #     ##\r\n"
            " ##         ##    ##   ########   ########\r\n"
            " ##         ##    ##    ######     ###### \r\n"
            "{7}\r\n");

  // The fake adds to tagged on each print, so the pass banner must go before the whole text is
  // compared again.
  console.tagged.clear();
  PrintFailBanner(dos, console, 12);
  EXPECT_EQ(console.tagged,
            "{12}"
            " ########     ####        ###     ##      \r\n"
            " ########    ######       ###     ##      \r\n"
            " ##         ##    ##      ###     ##      \r\n"
            " ##         ##    ##      ###     ##      \r\n"
            " ########   ########      ###     ##      \r\n"
            " ########   ########      ###     ##      \r\n"
            " ##         ##    ##      ###     ##      \r\n"
            " ##         ##    ##      ###     ########\r\n"
            " ##         ##    ##      ###     ########\r\n"
            "{7}\r\n");
}

TEST_F(StageCheckConsoleTest, HexDumpOfTwentyBytes) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 20; ++i)
    bytes.push_back(static_cast<std::uint8_t>(0x41 + i));
  PrintHexDump(dos, bytes);
  // The second row has 4 bytes. Its 12 missing cells are filled with 12 * 3 blanks in the hex part
  // and 12 in the character part, so the row keeps its full width.
  EXPECT_EQ(dos.standardOutput.str(),
            kHeading2 +
                "00 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP\n"
                "10 51 52 53 54 " +
                std::string(12 * 3, ' ') + "  QRST" + std::string(12, ' ') + "\n");
}

TEST_F(StageCheckConsoleTest, HexDumpOfNothingIsTheHeadingOnly) {
  PrintHexDump(dos, {});
  // Dropping two of the heading's blanks and adding eight gives w = 8, the width an empty dump
  // gets.
  EXPECT_EQ(dos.standardOutput.str(), "        " + kHeading2.substr(2));
}

TEST_F(StageCheckConsoleTest, HexDumpShowsOnlyPrintableCharacters) {
  // The values sit on the edges of the printable range: 0x20 and 0x7E show as themselves, while
  // 0x1F, 0x7F, 0x80 and 0xFF turn into dots.
  const std::vector<std::uint8_t> bytes = {0x7F, 0x80, 0x20, 0x7E, 0x1F, 0xFF};
  PrintHexDump(dos, bytes);
  const std::string out = dos.standardOutput.str();
  const std::string row = out.substr(out.find('\n') + 1);
  EXPECT_EQ(row, "0 7F 80 20 7E 1F FF " + std::string(10 * 3, ' ') + "  .. ~.." +
                     std::string(10, ' ') + "\n");
  // The character column starts w + 51 characters in, in the heading as in the rows.
  EXPECT_EQ(out.find("0123"), 1u + 51u);
  EXPECT_EQ(row.find(".. ~"), 1u + 51u);
}

TEST_F(StageCheckConsoleTest, HexDumpOffsetsWidenWithTheLength) {
  // 0x101 bytes end at offset 0x100, which needs three digits; smaller offsets are padded to
  // match, as in 0F0.
  PrintHexDump(dos, std::vector<std::uint8_t>(0x101, 0));
  const std::string out = dos.standardOutput.str();
  EXPECT_EQ(out.substr(0, 4), "    ");  // w = 3 for 0x100
  EXPECT_NE(out.find("\n100 00 "), std::string::npos);
  EXPECT_NE(out.find("\n0F0 00 "), std::string::npos);
}

}  // namespace
}  // namespace trevlo::toolkit::stagelog

// FileScanner: line reads and searches, line writes, and the byte-level searches.
#include "formats/file_scanner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace trevlo::formats {
namespace {

using base::DynString;
using test_support::TempDir;

// The file at `path` opened as the scanner's callers open it, for input and output.
std::fstream OpenFile(const std::string& path) {
  return std::fstream(path, std::ios::in | std::ios::out | std::ios::binary);
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FileScannerLines, ReadsAndFindsLinesByNumber) {
  TempDir dir;
  std::fstream file = OpenFile(dir.Write("lines.txt", "alpha\nbeta gamma\n\ngamma\nbeta\n"));
  FileScanner scanner(file);
  EXPECT_EQ(scanner.ReadLine(1).View(), "alpha");
  EXPECT_EQ(scanner.ReadLine(3).View(), "");
  EXPECT_EQ(scanner.ReadLine(5).View(), "beta");
  EXPECT_TRUE(scanner.ReadLine(6).IsEmpty());
  EXPECT_TRUE(scanner.ReadLine(0).IsEmpty());

  struct Case {
    const char* text;
    std::uint16_t skip;
    std::uint8_t mode;
    int line;
  };
  const Case cases[] = {
      {"beta", 0, FileScanner::kLineBegins, 2},     {"beta", 1, FileScanner::kLineBegins, 5},
      {"beta", 2, FileScanner::kLineBegins, -1},    {"gamma", 0, FileScanner::kLineBegins, 4},
      {"gamma", 0, FileScanner::kLineContains, 2},  {"gamma", 1, FileScanner::kLineContains, 4},
      {"delta", 0, FileScanner::kLineContains, -1}, {"alpha", 0, 3, -1},  // no such mode
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanner.FindLine(DynString(c.text), c.skip, c.mode), c.line)
        << c.text << " skip " << c.skip << " mode " << int{c.mode};
  }
  EXPECT_EQ(scanner.FindLineContaining(DynString("gamma")), 2);
  EXPECT_EQ(scanner.MatchingLine(DynString("gam"), 1, FileScanner::kLineContains).View(), "gamma");
  EXPECT_TRUE(scanner.MatchingLine(DynString("x"), 0, FileScanner::kLineContains).IsEmpty());
}

TEST(FileScannerLines, TailModeMatchesWhatFollowsTheFirstCharacterOfTheOccurrence) {
  // Removing everything up to and including the first character of the first "AA" must
  // leave exactly "AA".
  TempDir dir;
  std::fstream file = OpenFile(dir.Write("tail.txt", "xAAB\nAA\nxAAA\nAAA\n"));
  FileScanner scanner(file);
  EXPECT_EQ(scanner.FindLine(DynString("AA"), 0, FileScanner::kLineTailEquals), 3);
  EXPECT_EQ(scanner.FindLine(DynString("AA"), 1, FileScanner::kLineTailEquals), 4);
  EXPECT_EQ(scanner.FindLine(DynString("AA"), 2, FileScanner::kLineTailEquals), -1);
}

TEST(FileScannerLines, KeepsTheFirstCharactersOfALongLineAndNumbersByLineFeeds) {
  TempDir dir;
  const std::string longLine = std::string(498, 'a') + "bcdef";
  std::fstream file = OpenFile(dir.Write("long.txt", longLine + "\nsecond\n"));
  FileScanner scanner(file);
  EXPECT_EQ(scanner.ReadLine(1).View(), longLine.substr(0, FileScanner::kMaxLineLength));
  EXPECT_EQ(scanner.ReadLine(2).View(), "second");
  EXPECT_EQ(scanner.FindLineContaining(DynString("def")), -1) << "dropped characters";
}

TEST(FileScannerLines, WritesAppendsAndReadsOnFromThePosition) {
  TempDir dir;
  const std::string path = dir.Write("log.txt", "one\ntwo\n");
  std::fstream file = OpenFile(path);
  FileScanner scanner(file);
  EXPECT_EQ(scanner.NextLine().View(), "one");
  EXPECT_TRUE(scanner.AppendLine(DynString("three")));
  EXPECT_TRUE(scanner.AppendLine(DynString("")));
  EXPECT_EQ(Contents(path), "one\ntwo\nthree\n\n");
  EXPECT_EQ(scanner.LastNonEmptyLine().View(), "three");
  EXPECT_TRUE(scanner.NextLine().IsEmpty()) << "the end of the file";

  // A write at the current position after reading the first line overwrites the second.
  ASSERT_EQ(scanner.ReadLine(1).View(), "one");
  EXPECT_TRUE(scanner.WriteLine(DynString("TWO")));
  EXPECT_EQ(Contents(path), "one\nTWO\nthree\n\n");
  EXPECT_EQ(scanner.NextLine().View(), "three");
}

TEST(FileScannerBytes, FindsPatternsAcrossBlockBoundaries) {
  TempDir dir;
  std::string bytes(1200, '.');
  bytes.replace(10, 4, "SIG!");
  bytes.replace(497, 4, "SIG!");   // straddles the first block's end
  bytes.replace(1196, 4, "SIG!");  // ends the file
  std::fstream file = OpenFile(dir.Write("blob.bin", bytes));
  FileScanner scanner(file);
  struct Case {
    std::uint16_t skip;
    std::int64_t start;
    bool found;
    std::int64_t position;
  };
  const Case cases[] = {
      {0, 0, true, 10}, {1, 0, true, 497},  {2, 0, true, 1196},
      {3, 0, false, 0}, {0, 11, true, 497}, {0, 1197, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanner.FindBytes("SIG!", c.skip, c.start), c.found)
        << "skip " << c.skip << " from " << c.start;
    if (c.found) {
      EXPECT_EQ(scanner.MatchPosition(), c.position);
    }
  }
  EXPECT_FALSE(scanner.FindBytes(""));
  EXPECT_FALSE(scanner.FindBytes(std::string(FileScanner::kSearchBlockSize, '.').c_str()));
  EXPECT_TRUE(scanner.FindBytes(std::string(FileScanner::kSearchBlockSize - 1, '.').c_str()));
}

TEST(FileScannerBytes, FindsHexNumbersAndPrintableTexts) {
  TempDir dir;
  const std::string bytes =
      std::string("\x01\x02") + "12G4 abcd1" + "\x7F" + "ok\x80\x81" + std::string(1, '\0') + "z";
  std::fstream file = OpenFile(dir.Write("mixed.bin", bytes));
  FileScanner scanner(file);
  std::uint16_t value = 0;
  std::int64_t position = -1;
  ASSERT_TRUE(scanner.FindHexNumber(0, value, position));
  EXPECT_EQ(value, 0xABCD);
  EXPECT_EQ(position, 7);
  EXPECT_FALSE(scanner.FindHexNumber(9, value, position));

  DynString text;
  ASSERT_TRUE(scanner.FindText(0, text, position));
  EXPECT_EQ(text.View(), "12G4 abcd1");
  EXPECT_EQ(position, 2);
  ASSERT_TRUE(scanner.FindText(12, text, position));
  EXPECT_EQ(text.View(), "ok\x80\x81");
  EXPECT_EQ(position, 13);
  ASSERT_TRUE(scanner.FindText(17, text, position));
  EXPECT_EQ(text.View(), "z");
  EXPECT_EQ(position, 18);
  EXPECT_FALSE(scanner.FindText(19, text, position));
}

}  // namespace
}  // namespace trevlo::formats

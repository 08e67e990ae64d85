// The identity record's source text, the evaluation of its field texts, and its dump.
#include "formats/record_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "firmware/record_dump.h"
#include "support/package_bytes.h"
#include "support/temp_dir.h"

namespace trevlo::firmware {
namespace {

using formats::EvaluateFieldText;
using formats::IdentityRecord;
using formats::ParseRecordSource;
using test_support::TempDir;

// Checks the way from a record's C source text to an IdentityRecord and from there to a printed
// listing. ParseRecordSource looks for the first signature line and takes the lines behind it by
// position, one per field, so the names in the trailing comments play no part. Numeric texts may
// hold a small calculation, whose rules are tested through EvaluateFieldText; DumpRecord writes a
// filled record to a stream. kSource and Expected belong together: a changed value in one needs
// the matching change in the other.
constexpr std::string_view kSource =
    "/* identity record of the MODEL X1 firmware */\n"
    "IDENTITY_RECORD mIdentity = {\n"
    "  \"$CN1368$\",          // Signature\n"
    "  0x01,                // Version\n"
    "  64,                  // Size\n"
    "  \"  MODEL X1  \",      // ModelName\n"
    "  'L',                 // PhaseCode\n"
    "  2,                   // MajorVersion\n"
    "  0x05,                // MinorVersion\n"
    "  'A',                 // Revison\n"
    "  0x07DE,              // Year\n"
    "  1,                   // Month\n"
    "  3+6,                 // Day\n"
    "  \"TAG01\",             // Tag\n"
    "  {0, 0, 0, 0, 0, 0},  // Reserved\n"
    "  0x100-0x1F           // CheckSum\n"
    "};\n"
    "// a second record further down plays no part\n"
    "  \"$CN1368$\",\n"
    "  0x02,\n";

// Holds what the texts in kSource come to: 0x07DE is 2014, 3+6 is 9, and the blanks around the
// model name are gone. CheckSum is the value of its text, 256 - 31 = 225 = 0xE1, so it is set by
// hand instead of by FixCheckSum.
IdentityRecord Expected() {
  IdentityRecord r = test_support::IdentityRecordFor("MODEL X1", 2, 5);
  r.Revison = 'A';
  r.Year = 2014;
  r.Month = 1;
  r.Day = 9;
  r.Tag = {'T', 'A', 'G', '0', '1'};
  r.CheckSum = 0xE1;
  return r;
}

TEST(ParseRecordSource, FillsEveryFieldFromTheLinesBehindTheFirstSignature) {
  TempDir dir;
  IdentityRecord record;
  ASSERT_TRUE(ParseRecordSource(dir.Write("record.c", kSource), record));
  EXPECT_EQ(record, Expected());
}

TEST(ParseRecordSource, ReadsCarriageReturnLineEndsAsLineFeeds) {
  std::string crlf;
  for (const char c : kSource) {
    if (c == '\n') {
      crlf += '\r';
    }
    crlf += c;
  }
  TempDir dir;
  IdentityRecord record;
  ASSERT_TRUE(ParseRecordSource(dir.Write("record.c", crlf), record));
  EXPECT_EQ(record, Expected());
}

TEST(ParseRecordSource, MissingLinesReadAsEmpty) {
  // Five lines behind the signature, the last without a line feed: Version to
  // MajorVersion; everything behind reads as empty.
  TempDir dir;
  IdentityRecord record;
  ASSERT_TRUE(ParseRecordSource(
      dir.Write("short.c", "\"$CN1368$\",\n 0x01,\n 64,\n \"X\",\n 'L',\n 9,"), record));
  // Success without a checksum line shows that the parser does not validate the record; a caller
  // who needs a valid one has to check it.
  IdentityRecord expected;
  expected.SetSignature();
  expected.Version = 1;
  expected.Size = 64;
  expected.SetModelName("X");
  expected.PhaseCode = 'L';
  expected.MajorVersion = 9;
  EXPECT_EQ(record, expected);
}

TEST(ParseRecordSource, CutsLongTextsToTheirFields) {
  TempDir dir;
  // The signature counts without quotes too. The 40 letters are cut to the field's 32 and LONGTAG
  // to five characters, while the blank line takes the place of Reserved, so that the 0 behind it
  // is CheckSum.
  const std::string source = "$CN1368$\n1\n2\n\"" + std::string(40, 'M') +
                             "\"\n'P'\n1\n2\n'0'\n2020\n1\n2\n\"LONGTAG\"\n\n0\n";
  IdentityRecord record;
  ASSERT_TRUE(ParseRecordSource(dir.Write("long.c", source), record));
  EXPECT_EQ(record.ModelNameText(), std::string(32, 'M'));
  EXPECT_EQ(std::string(record.Tag.begin(), record.Tag.end()), "LONGT");
  EXPECT_EQ(record.PhaseCode, 'P');
}

TEST(ParseRecordSource, ALineLongerThanTheLineLimitCountsAsOneLine) {
  // The 700-character comment is one line: the signature is still the second line, and the
  // fields behind it are read from the right lines.
  TempDir dir;
  // Were the tail of the 600 x characters taken as a line of its own, it would become the model
  // name and NAME would slip to the next field.
  const std::string source = "// " + std::string(700, '=') + "\n$CN1368$\n7,\n" + "8, // " +
                             std::string(600, 'x') + "\n\"NAME\"\n";
  IdentityRecord record;
  ASSERT_TRUE(ParseRecordSource(dir.Write("wide.c", source), record));
  EXPECT_EQ(record.Version, 7);
  EXPECT_EQ(record.Size, 8);
  EXPECT_EQ(record.ModelNameText(), "NAME");
}

TEST(ParseRecordSource, FailsWithoutTouchingTheDestinationOrCreatingAFile) {
  TempDir dir;
  const IdentityRecord before = Expected();
  IdentityRecord record = before;
  EXPECT_FALSE(ParseRecordSource(dir.Write("none.c", "no record here\n$CN1368\n"), record));
  EXPECT_EQ(record, before);

  const std::string missing = dir.File("missing.c");
  EXPECT_FALSE(ParseRecordSource(missing, record));
  EXPECT_EQ(record, before);
  EXPECT_FALSE(std::filesystem::exists(missing));

  EXPECT_FALSE(ParseRecordSource(dir.path().string(), record)) << "a folder";
  EXPECT_EQ(record, before);
}

TEST(EvaluateFieldText, EvaluatesOneOperatorAtMost) {
  struct Case {
    const char* text;
    std::uint16_t value;
  };
  // Results are cut to 16 bits after the calculation: 300*300 is 90000 = 0x15F90 and leaves
  // 0x5F90, and 1-2 wraps to 0xFFFF. Cutting 0x3FFFF before the division would give 0x7FFF. A zero
  // or absent divisor yields 0 instead of a division fault, and a leading 0 means octal.
  const Case cases[] = {
      {"0x10+2", 18},
      {"4-1+1", 3},  // behind the first '-' the number reads as 1 and stops at '+'
      {"-5", 0},     // 5 - 5: the leading '-' is skipped on the left
      {"0x100-0x1F", 0xE1},
      {"1-2", 0xFFFF},
      {"3 * 4", 12},
      {"300*300", static_cast<std::uint16_t>(90000)},
      {"10/3", 3},
      {"0x3FFFF/2", 0xFFFF},  // the quotient of the full values, cut to 16 bits
      {"7/0", 0},
      {"0x07DE", 2014},
      {"010", 8},
      {"0x1FFFF", 0xFFFF},
      {" 12 ", 12},
      {"", 0},
      {"abc", 0},
      {"2/", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvaluateFieldText(base::DynString(c.text)), c.value) << c.text;
  }
}

TEST(DumpRecord, WritesFourteenLabelledLines) {
  IdentityRecord record = Expected();
  // The NUL goes to the stream as a byte, so the expected text adds it as a one-character
  // std::string; inside a literal it would end the text early.
  record.Revison = '\0';
  record.Reserved = {0x01, 0x02, 0x03, 0x04, 0x05, 0xAB};
  record.MinMajorVersion = 0x33;  // not shown
  std::ostringstream out;
  DumpRecord(record, out);
  const std::string expected =
      "Signature = $CN1368$\n"
      "Version = 0x01 (1)\n"
      "Size = 0x40 (64)\n"
      "Model Name = MODEL X1\n"
      "PhaseCode = L\n"
      "Major Version = 0x02 (2)\n"
      "Minor Version = 0x05 (5)\n"
      "Revison = " +
      std::string(1, '\0') +
      "\n"
      "Year = 0x07DE (2014)\n"
      "Month = 0x01 (1)\n"
      "Day = 0x09 (9)\n"
      "Tag = TAG01\n"
      "Reserved = 0x01 0x02 0x03 0x04 0x05 0xAB\n"
      "CheckSum = 0xE1 (225)\n";
  EXPECT_EQ(out.str(), expected);
}

TEST(DumpRecord, TakesAFullModelNameWhole) {
  IdentityRecord record = Expected();
  record.SetModelName("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  std::ostringstream out;
  DumpRecord(record, out);
  // Matching up to the next label proves that nothing is appended to a 32-character name, which
  // has no NUL to end it.
  EXPECT_NE(out.str().find("Model Name = ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\nPhaseCode"),
            std::string::npos);
}

}  // namespace
}  // namespace trevlo::firmware

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/stagelog/stage_log.h"
#include "toolkit_fakes.h"

namespace trevlo::toolkit::stagelog {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Sp(std::size_t n) {
  return std::string(n, ' ');
}

const std::string kDashes = std::string(79, '-') + "\n";
const std::string kEquals = std::string(79, '=') + "\n";
const std::string kPatchRule = Sp(8) + std::string(54, '-') + "\n";
const std::string kTableHead = "Stage#  Patch#  EnterTime/*EventTime       ExitTime              " +
                               std::string("Result/Event#   \n");

// The text a DOS text-mode file holds: LF as CR LF.
std::string Dos(const std::string& text) {
  // The report opens its file in binary mode, so it must write the CR itself; expectations are
  // written with plain LF and converted here.
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

std::string Title(const std::string& time) {
  return kDashes + Sp(32) + "Varnholt Report\n" + Sp(30) + time + "\n" + kDashes;
}

std::string DumpHead(int size) {
  char range[64];
  std::snprintf(range, sizeof range, "Address [0x00000000] - [0x%08X]\n", size);
  // The upper address is the size itself, not the last offset: 30 bytes give 0x0000001E.
  return Sp(34) + "Memory Dump\n" + kEquals + range +
         "Variable Data Size = " + std::to_string(size) + "\n\n" + Sp(23) +
         "| 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n" + Sp(13) + std::string(59, '-') +
         "\n";
}

class StageLogReportTest : public ::testing::Test {
 protected:
  std::string Report() {
    EXPECT_EQ(log.WriteReport(dos, "VARNHOLT.LOG"), StageLog::kOk);
    // The list grows with each open, so a test that calls Report twice has to clear openModes in
    // between.
    EXPECT_EQ(dos.openModes, std::vector<std::string>{"wb"});
    return dos.files["VARNHOLT.LOG"];
  }

  // Two passings: the first with a passed and a failed stage, two patches and events (one
  // with the code 0xFFFF); the second with a stage still running.
  void TwoPassings() {
    const std::int64_t t0 = 1700000000;  // 2023-11-14 22:13:20 UTC
    ASSERT_EQ(log.InitLog(), StageLog::kOk);
    ASSERT_EQ(log.EnterPassing(2, 0), StageLog::kOk);
    clock.now = t0;
    ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
    clock.now = t0 + 5;
    ASSERT_EQ(log.AddEvent(0x0101, 0), StageLog::kOk);
    clock.now = t0 + 10;
    ASSERT_EQ(log.EnterPatch(0), StageLog::kOk);
    clock.now = t0 + 11;
    ASSERT_EQ(log.AddEvent(0xFFFF, 0), StageLog::kOk);
    clock.now = t0 + 20;
    ASSERT_EQ(log.ExitStage(0, 1), StageLog::kOk);
    clock.now = t0 + 30;
    ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
    clock.now = t0 + 40;
    ASSERT_EQ(log.ExitStage(1, 2), StageLog::kOk);
    // Stage 2 failed, so the passing fails, but its record is complete and the next passing can be
    // entered.
    ASSERT_EQ(log.ExitPassing(), StageLog::kPassingFailed);
    ASSERT_EQ(log.EnterPassing(1, 0), StageLog::kOk);
    clock.now = t0 + 100;
    ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
    // Nothing is logged at this time; it is the moment the report prints in its title.
    clock.now = t0 + 200;
  }

  std::vector<std::uint8_t> buffer;
  testing::FakeClock clock;
  testing::FakeDos dos;
  StageLog log{buffer, clock};
};

TEST_F(StageLogReportTest, InitialLogHasNoTableAndATwoRowDump) {
  ASSERT_EQ(log.InitLog(), StageLog::kOk);
  clock.now = 1700000000;  // 2023-11-14 22:13:20 UTC
  // The skeleton counts one passing but none is current, so no table is drawn. The 30 bytes fill
  // one row of 16 and leave 14 for the second.
  const std::string expected =
      Title("2023-11-14 22:13:20") + "\n" + DumpHead(30) +
      "0x00000000 : 00000000h | 10 00 10 00 00 10 00 00 00 00 00 00 00 00 00 01 \n"
      "0x00000010 : 00000010h | 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \n\n";
  EXPECT_EQ(Report(), Dos(expected));
}

TEST_F(StageLogReportTest, SessionTablesLineUp) {
  TwoPassings();
  // Stage 1 takes 10 + 2 * 16 = 42 bytes and stage 2 takes 26, so passing 1 is 3 + 42 + 26 = 71
  // bytes and passing 2 starts at 72. With its 3 + 26 = 29 bytes the log ends at 101.
  ASSERT_EQ(log.LogSize(), 101);

  std::string expected = Title("2023-11-14 22:16:40") + "\n";
  // Passing 1 at offset 1.
  expected += "0x00000001" + Sp(25) + "Passing#01\n" + kEquals + kTableHead + kDashes;
  expected +=
      "01" + Sp(14) + "2023-11-14 22:13:20" + Sp(8) + "2023-11-14 22:13:40" + Sp(3) + "Pass\n";
  expected += kPatchRule;
  // Patch 1 ends when patch 2 is entered, at t0 + 10, while the stage line above shows the stage's
  // own exit at t0 + 20. A patch has no result, so its last column stays empty.
  expected +=
      Sp(8) + "01" + Sp(6) + "2023-11-14 22:13:20" + Sp(8) + "2023-11-14 22:13:30" + Sp(3) + "\n";
  // Codes are stored in hex byte order but printed in decimal: 0x0101 is 256 + 1 = 257.
  expected += Sp(20) + "*2023-11-14 22:13:25" + Sp(25) + "Event#257\n";
  expected +=
      Sp(8) + "02" + Sp(6) + "2023-11-14 22:13:30" + Sp(8) + "2023-11-14 22:13:40" + Sp(3) + "\n";
  // The 16-bit code is printed as a signed number, so 0xFFFF comes out as -1.
  expected += Sp(20) + "*2023-11-14 22:13:31" + Sp(25) + "Event#-1\n";
  expected += kDashes;
  expected +=
      "02" + Sp(14) + "2023-11-14 22:13:50" + Sp(8) + "2023-11-14 22:14:00" + Sp(3) + "Fail\n";
  expected += kPatchRule;
  // The patch has an event slot but no current event: no event line.
  expected +=
      Sp(8) + "01" + Sp(6) + "2023-11-14 22:13:50" + Sp(8) + "2023-11-14 22:14:00" + Sp(3) + "\n";
  expected += kDashes + "\n\n";
  // Passing 2 at offset 72, its stage running: the exit column is blank.
  expected += "0x00000048" + Sp(25) + "Passing#02\n" + kEquals + kTableHead + kDashes;
  // The 22 blanks stand for the 19 characters of a time and the 3 that follow it, which keeps the
  // result column in line.
  expected += "01" + Sp(14) + "2023-11-14 22:15:00" + Sp(8) + Sp(22) + "Processing ...\n";
  expected += kPatchRule;
  expected += Sp(8) + "01" + Sp(6) + "2023-11-14 22:15:00" + Sp(8) + Sp(22) + "\n";
  expected += kDashes + "\n\n";
  expected += DumpHead(101);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    char cell[48];
    if (i % 16 == 0) {
      std::snprintf(cell, sizeof cell, "0x%08zX : %08zXh | ", i, i);
      expected += cell;
    }
    std::snprintf(cell, sizeof cell, "%02X ", buffer[i]);
    expected += cell;
    // Only a full row ends its own line. The 101 bytes leave 5 in the last row, so the first of
    // the two closing line breaks ends that row.
    if (i % 16 == 15)
      expected += "\n";
  }
  expected += "\n\n";
  EXPECT_EQ(Report(), Dos(expected));
}

std::size_t Count(const std::string& page, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1))
    ++n;
  return n;
}

// The page names the board, draws a bar for every stage and patch the table lists, a mark
// for every event, each passing's verdict, and shows the text report's times and dump.
TEST_F(StageLogReportTest, HtmlPageDrawsEachItemTheTableLists) {
  TwoPassings();
  ASSERT_EQ(
      log.WriteHtmlReport(dos, "REPORT.HTM", {"AM3 <X>\x1B]0;t\a", "L1.05", "2026/03/15", {}}),
      StageLog::kOk);
  const std::string page = dos.files["REPORT.HTM"];
  EXPECT_THAT(page, HasSubstr("<h1>Varnholt Report</h1>\n<dl class=\"board\"><dt>Model</dt>"
                              "<dd>AM3 &lt;X&gt;\\x1B]0;t\\x07</dd><dt>BIOS Version</dt>"
                              "<dd>L1.05</dd><dt>BIOS Date</dt><dd>2026/03/15</dd></dl>"));
  EXPECT_EQ(Count(page, "class=\"stage-bar"), 3u);
  EXPECT_EQ(Count(page, "class=\"patch-bar"), 4u);
  EXPECT_EQ(Count(page, "class=\"stage-bar running open\""), 1u);  // still running: no exit time
  EXPECT_EQ(Count(page, "class=\"event-mark\""), 2u);
  EXPECT_THAT(page, HasSubstr(">257<title>Event#257 at 2023-11-14 22:13:25</title></text>"));
  EXPECT_THAT(page, HasSubstr(">-1<title>"));
  EXPECT_THAT(page, HasSubstr("Passing#01 <span class=\"verdict fail\">FAIL</span>"));
  EXPECT_THAT(page, HasSubstr("Passing#02 <span class=\"verdict running\">running</span>"));
  EXPECT_THAT(page, HasSubstr("<td>*2023-11-14 22:13:25</td><td></td><td>Event#257</td>"));
  EXPECT_THAT(page, HasSubstr("Variable Data Size = 101"));
  EXPECT_THAT(page, Not(HasSubstr("<script")));
  EXPECT_THAT(page, Not(HasSubstr("src=")));
}

// Events whose marks lie too close for a label each share one: the first one's code and how
// many more, its title naming them all; each keeps its own mark. An event far from them has
// its own label. (That no label meets another or a bar, whatever the font, the browser test
// measures.)
TEST_F(StageLogReportTest, HtmlPageGivesCrowdedEventsOneLabel) {
  const std::int64_t t0 = 1700000000;  // 2023-11-14 22:13:20 UTC
  ASSERT_EQ(log.InitLog(), StageLog::kOk);
  ASSERT_EQ(log.EnterPassing(1, 0), StageLog::kOk);
  clock.now = t0;
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  for (const int code : {-32768, 5, 6})
    ASSERT_EQ(log.AddEvent(code, 0), StageLog::kOk);
  clock.now = t0 + 1000;
  ASSERT_EQ(log.AddEvent(7, 0), StageLog::kOk);
  ASSERT_EQ(log.ExitStage(0, 1), StageLog::kOk);
  ASSERT_EQ(log.WriteHtmlReport(dos, "REPORT.HTM", {"M", "V", "D", {}}), StageLog::kOk);
  const std::string page = dos.files["REPORT.HTM"];
  EXPECT_EQ(Count(page, "class=\"event-mark\""), 4u);
  EXPECT_EQ(Count(page, "class=\"event-label\""), 2u);
  EXPECT_THAT(page, HasSubstr(">-32768 +2<title>Event#-32768 at 2023-11-14 22:13:20\n"
                              "Event#5 at 2023-11-14 22:13:20\nEvent#6 at 2023-11-14 22:13:20"
                              "</title></text>"));
  EXPECT_THAT(page, HasSubstr(">7<title>Event#7 at 2023-11-14 22:30:00</title></text>"));
}

// A log read from a file names the file; it does not know its board.
TEST_F(StageLogReportTest, HtmlPageOfASavedLogNamesItsFile) {
  TwoPassings();
  ASSERT_EQ(log.WriteHtmlReport(dos, "REPORT.HTM", {{}, {}, {}, "saved/<log>.bin"}), StageLog::kOk);
  EXPECT_THAT(dos.files["REPORT.HTM"],
              HasSubstr("<dl class=\"board\"><dt>Log file</dt><dd>saved/&lt;log&gt;.bin</dd>"
                        "<dt>Board</dt><dd>not known: a saved log does not record the board it "
                        "came from</dd></dl>"));
}

TEST_F(StageLogReportTest, HtmlPageOfABrokenLogIsRefusedAndTouchesNoFile) {
  ASSERT_EQ(log.InitLog(), StageLog::kOk);
  buffer[0] = 0xF1;  // 15 passings claimed
  EXPECT_EQ(log.WriteHtmlReport(dos, "REPORT.HTM", {"M", "V", "D", {}}), StageLog::kInvalidBuffer);
  EXPECT_TRUE(dos.openModes.empty());
}

TEST_F(StageLogReportTest, DumpOfWholeRowsEndsEachRow) {
  ASSERT_EQ(log.InitLog(), StageLog::kOk);
  ASSERT_EQ(log.EnterPassing(1, 0), StageLog::kOk);
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  for (int code = 1; code <= 4; ++code)
    ASSERT_EQ(log.AddEvent(code, 0), StageLog::kOk);
  // 1 + 3 + 10 + 10 + 4 * 6 = 48 bytes, exactly three rows. The third row ends its own line, so
  // the dump closes with three line breaks, and no empty row for 0x30 may follow.
  ASSERT_EQ(log.LogSize(), 48);
  const std::string report = Report();
  EXPECT_THAT(report, HasSubstr("Variable Data Size = 48\r\n"));
  EXPECT_THAT(report, EndsWith("04 00 00 00 00 00 \r\n\r\n\r\n"));
  EXPECT_THAT(report, HasSubstr("\r\n0x00000020 : 00000020h | "));
  EXPECT_THAT(report, Not(HasSubstr("0x00000030 : ")));
}

TEST_F(StageLogReportTest, MissingOrEmptyLogIsSaidInTheFile) {
  clock.now = 86400;  // 1970-01-02 00:00:00 UTC
  // An empty buffer and a log without passings still count as a written report: Report expects
  // kOk, and the file says what was found.
  EXPECT_EQ(Report(), Dos(Title("1970-01-02 00:00:00") + "Record ... Initialize Fail!"));
  buffer = {0x00};
  dos.openModes.clear();
  EXPECT_EQ(Report(), Dos(Title("1970-01-02 00:00:00") + "Record ... Empty"));
}

TEST_F(StageLogReportTest, UnknownStageResultIsNamed) {
  ASSERT_EQ(log.InitLog(), StageLog::kOk);
  ASSERT_EQ(log.EnterPassing(1, 0), StageLog::kOk);
  ASSERT_EQ(log.EnterStage(0), StageLog::kOk);
  // Only the result half of the byte changes; the stage keeps number 1 and the log stays valid, so
  // the report must cope with the value.
  buffer[4] = 0x71;  // stage 1 with result 7
  EXPECT_THAT(Report(), HasSubstr(Sp(22) + "Unknown\r\n"));
}

TEST_F(StageLogReportTest, FileProblemsAreReported) {
  ASSERT_EQ(log.InitLog(), StageLog::kOk);
  EXPECT_EQ(log.WriteReport(dos, ""), StageLog::kFileError);
  // An empty name is turned down before any attempt to open a file.
  EXPECT_TRUE(dos.openModes.empty());

  dos.openFails = true;
  EXPECT_EQ(log.WriteReport(dos, "A:\\REPORT.LOG"), StageLog::kFileError);

  dos.openFails = false;
  // Here the file opens but the report does not fit, so a short write must also come back as
  // kFileError.
  dos.writeLimit = 100;
  EXPECT_EQ(log.WriteReport(dos, "FULL.LOG"), StageLog::kFileError);

  EXPECT_EQ(log.WriteMemoryDump(nullptr), StageLog::kFileError);
}

}  // namespace
}  // namespace trevlo::toolkit::stagelog

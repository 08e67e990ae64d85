// The tool's entry on virtual boards: the banner and its colours, the platform checks, the
// usage text and the options, each through a whole run.
#include <gtest/gtest.h>

#include "formats/flash_request.h"
#include "tool_run_fixture.h"

namespace trevlo::tool::testing {
namespace {

using board::seam::Transcript;
using formats::FlashRequest;

// The line ends in line feed then carriage return, and the tests compare the console text whole,
// so the order of these two characters matters.
constexpr std::string_view kBanner =
    "Trevlo v1.0.10 - Copyright (C) 2026 Trevlo. All rights reserved.\n\r";

class ToolRunEntryTest : public ToolRunTest {
 protected:
  // The base set-up empties the board's directory and makes its folder C, so the package can only
  // be put there afterwards. Tests that call MakeBoard again keep the package, since that rewrites
  // only board.toml.
  void SetUp() override {
    ToolRunTest::SetUp();
    Put("UTIL/TOOL.EXE", ToolPackage("TREVLOFLASH"));
  }
};

// One key is typed ahead because the run ends in a "pause". The banner's text and its line end are
// separate entries because they differ in colour, 14 and 7, while the seven lines on standard
// output count as a single entry.
TEST_F(ToolRunEntryTest, ACopyingRunShowsBothChannelsInOrderWithTheirColours) {
  const ToolOutcome outcome = Run({"C:\\UTIL\\TOOL.EXE"}, "y");
  EXPECT_TRUE(outcome.restarted);
  const std::vector<Transcript::Entry>& entries = transcript().entries();
  // Must stop the test on a mismatch, as the helper below indexes entries 0 to 4 unchecked.
  ASSERT_EQ(entries.size(), 5u);
  const auto expect = [&](std::size_t i, Transcript::Channel channel, std::uint8_t colour,
                          std::string_view text) {
    EXPECT_EQ(entries[i].channel, channel) << i;
    // Colour is compared for console entries only; the 0 passed for standard output is a filler.
    if (channel == Transcript::Channel::kConsole) {
      EXPECT_EQ(entries[i].textColour, colour) << i;
    }
    EXPECT_EQ(entries[i].text, text) << i;
  };
  expect(0, Transcript::Channel::kConsole, 14,
         "Trevlo v1.0.10 - Copyright (C) 2026 Trevlo. All rights reserved.");
  expect(1, Transcript::Channel::kConsole, 7, "\n\r");
  expect(2, Transcript::Channel::kStandardOutput, 0,
         "Program is finding ModelName...\n"
         "CurrentModelName = TR-B450 PRO\n"
         "ROMModelName = TR-B450 PRO\n"
         "ProjectMajorVersion = 1, ProjectMinorVersion = 5\n"
         "CurBIOSMinMajor = 1, CurBIOSMinMinor = 0\n"
         "Program is finding Offset...\n"
         "Program is copying file, please wait...\n");
  expect(3, Transcript::Channel::kConsole, 7, "Set Varible Successfully !!\n\r");
  expect(4, Transcript::Channel::kStandardOutput, 0, "Press any key to continue . . .\n");
  EXPECT_EQ(board().keyboard().pending(), 0u);  // "pause" took the key
}

// The check comes before the command line is looked at: a request for usage, an unknown mix of
// options and even an empty command line without a program name all get the same refusal.
TEST_F(ToolRunEntryTest, ABoardThatFailsTheCheckRefusesEveryCommandLine) {
  TestBoardSettings foreign;
  foreign.makers = false;
  MakeBoard(foreign);
  const std::vector<std::vector<std::string>> commandLines = {
      {"C:\\UTIL\\TOOL.EXE"},
      {"C:\\UTIL\\TOOL.EXE", "/?"},
      {"C:\\UTIL\\TOOL.EXE", "/C", "/X"},
      {},
  };
  for (const auto& commandLine : commandLines) {
    const ToolOutcome outcome = Run(commandLine);
    EXPECT_FALSE(outcome.restarted);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(Console(), std::string(kBanner) + "This utility is not for this platform!\n\r");
    EXPECT_EQ(Out(), "");
  }
  // The root of drive C still holds just the folder from the set-up, so no refused run made a
  // copy, and none stored a request.
  EXPECT_EQ(RootNames(), std::vector<std::string>{"UTIL"});
  EXPECT_EQ(StoredRequest(), std::nullopt);
}

// Without the record the run stops after the banner with status 1 and gives no reason on either
// channel.
TEST_F(ToolRunEntryTest, AFirmwareWithoutIdentityRecordEndsTheRunSilently) {
  TestBoardSettings spec;
  spec.identity = false;
  MakeBoard(spec);
  const ToolOutcome outcome = Run({"C:\\UTIL\\TOOL.EXE", "/C"});
  EXPECT_FALSE(outcome.restarted);
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(Console(), kBanner);
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(StoredRequest(), std::nullopt);
}

TEST_F(ToolRunEntryTest, AFailedHardwareSetUpIsReportedBeforeAnyCheck) {
  TestBoardSettings spec;
  spec.keyboardControllerResponsive = false;  // A20 stays off
  MakeBoard(spec);
  const ToolOutcome outcome = Run({"C:\\UTIL\\TOOL.EXE", "/C"});
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(Console(), std::string(kBanner) +
                           "Hardware set-up failed: physical memory cannot be reached (A20 gate "
                           "or flat mode)!\n\r");
  // Empty standard output shows that the run stopped before the model search, which would have
  // printed its first line here.
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(RootNames(), std::vector<std::string>{"UTIL"});
}

// The second command line puts the usage option between two others, so neither an option before it
// nor one after it may start a copy or a restart.
TEST_F(ToolRunEntryTest, UsageEndsTheRunWhateverElseIsGiven) {
  for (const std::vector<std::string>& commandLine :
       {std::vector<std::string>{"C:\\UTIL\\TOOL.EXE", "/?"},
        std::vector<std::string>{"C:\\UTIL\\TOOL.EXE", "/C", "/?", "/ALL"}}) {
    const ToolOutcome outcome = Run(commandLine);
    EXPECT_FALSE(outcome.restarted);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(Out(),
              "\nUsage: <Application Name>\n"
              "Usage: <Application Name> </C>\n"
              "Option :  /C    - For BIOS QT Aging\n");
    EXPECT_EQ(Console(), kBanner);
    EXPECT_EQ(board().RestartsRequested(), 0u);
  }
  EXPECT_EQ(RootNames(), std::vector<std::string>{"UTIL"});  // nothing copied
  EXPECT_EQ(StoredRequest(), std::nullopt);
}

TEST_F(ToolRunEntryTest, OptionsSetTheirBitsRegardlessOfCaseOrderAndRepetition) {
  struct Case {
    std::vector<std::string> options;
    std::uint16_t flags;
    bool imageChecked;
  };
  // The rows fix the bits: /X gives 0x0002, /ALL gives 0x000A and so includes it, /PEL gives
  // 0x8000, and /HOLE, /GBE and /ME give 0x0034 together. In the row with all seven these make
  // 0x803E, which leaves 0x0001 for /C. The image check is left out in just the rows where 0x0002
  // is set.
  const Case cases[] = {
      {{}, 0x0000, true},
      {{"/x"}, 0x0002, false},
      {{"/all"}, 0x000A, false},
      {{"/pel"}, 0x8000, true},
      {{"/C", "/X", "/ME", "/ALL", "/GBE", "/HOLE", "/PEL"}, 0x803F, false},
      {{"/Hole", "/gbe", "/GBE", "/me"}, 0x0034, true},
      {{"/c:", "/CX", "-C", "/H", "C"}, 0x0000, true},  // no option among them
  };
  // The board is not made anew between rows, so each request has to replace the one before it.
  // Neighbouring rows expect different flags, which makes a leftover request show up as a
  // mismatch.
  for (const Case& c : cases) {
    std::vector<std::string> commandLine = {"C:\\UTIL\\TOOL.EXE"};
    commandLine.insert(commandLine.end(), c.options.begin(), c.options.end());
    const ToolOutcome outcome = Run(commandLine);
    ASSERT_TRUE(outcome.restarted) << Out();
    EXPECT_EQ(Out().find("Program is finding ModelName...") != std::string::npos, c.imageChecked);
    const std::optional<Bytes> request = StoredRequest();
    ASSERT_TRUE(request.has_value());
    FlashRequest decoded;
    ASSERT_TRUE(FlashRequest::Decode(*request, decoded));
    EXPECT_EQ(decoded.OptionFlags, c.flags) << ::testing::PrintToString(c.options);
  }
}

}  // namespace
}  // namespace trevlo::tool::testing

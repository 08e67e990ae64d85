#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "toolkit/console/console_manipulators.h"
#include "toolkit/console/console_tee_stream.h"
#include "toolkit_fakes.h"

namespace trevlo::toolkit::console {
namespace {

class ConsoleTeeStreamTest : public ::testing::Test {
 protected:
  std::ostream& out() { return dos.StandardOutput(); }
  // What reached standard output's own buffer (the redirected file).
  std::string redirected() { return dos.standardOutput.str(); }

  testing::FakeDos dos;
  testing::FakeConsole console;
};

TEST_F(ConsoleTeeStreamTest, OnADeviceTextGoesToTheConsoleOnly) {
  ConsoleTeeStream tee(dos, console);
  EXPECT_FALSE(tee.IsRedirected());
  out() << "Hello " << 42 << '\n' << std::flush;
  EXPECT_EQ(console.screen, "Hello 42\n");
  EXPECT_EQ(redirected(), "");
}

TEST_F(ConsoleTeeStreamTest, RedirectedTextGoesToConsoleAndFile) {
  dos.stdoutIsDevice = false;
  ConsoleTeeStream tee(dos, console);
  EXPECT_TRUE(tee.IsRedirected());
  out() << "both\n";
  out() << ConsoleOff << "file only\n" << ConsoleOn << "both again\n" << std::flush;
  EXPECT_EQ(console.screen, "both\nboth again\n");
  EXPECT_EQ(redirected(), "both\nfile only\nboth again\n");
}

TEST_F(ConsoleTeeStreamTest, DestructionGivesStandardOutputItsBufferBack) {
  std::streambuf* const original = out().rdbuf();
  {
    ConsoleTeeStream tee(dos, console);
    EXPECT_EQ(out().rdbuf(), &tee);
    out() << "teed";
  }
  EXPECT_EQ(out().rdbuf(), original);
  out() << "plain";
  EXPECT_EQ(console.screen, "teed");
  EXPECT_EQ(redirected(), "plain");
}

TEST_F(ConsoleTeeStreamTest, LogFileGetsDosLineEndsAndFollowsLogOnAndOff) {
  {
    ConsoleTeeStream tee(dos, console, "RUN.LOG");
    EXPECT_TRUE(tee.IsLogOpen());
    out() << "one\n" << LogOff << "screen only\n" << LogOn << "two\n";
  }
  EXPECT_EQ(dos.openModes, std::vector<std::string>{"wb"});
  EXPECT_EQ(dos.files["RUN.LOG"], "one\r\ntwo\r\n");
  EXPECT_EQ(console.screen, "one\nscreen only\ntwo\n");
}

TEST_F(ConsoleTeeStreamTest, OpenModeBitsAreAdded) {
  dos.files["RUN.LOG"] = "old\r\n";
  {
    ConsoleTeeStream tee(dos, console);
    out() << OpenLog("RUN.LOG", std::ios::app | std::ios::binary) << "new\n";
    EXPECT_TRUE(tee.IsLogOpen());
  }
  EXPECT_EQ(dos.openModes, std::vector<std::string>{"ab"});
  EXPECT_EQ(dos.files["RUN.LOG"], "old\r\nnew\n");
}

TEST_F(ConsoleTeeStreamTest, LogOnWithoutALogFileIsSkipped) {
  ConsoleTeeStream tee(dos, console);
  out() << LogOn << "text\n" << std::flush;
  EXPECT_TRUE(out().good());
  EXPECT_FALSE(tee.IsLogOpen());
  EXPECT_EQ(console.screen, "text\n");
  EXPECT_TRUE(dos.files.empty());
}

TEST_F(ConsoleTeeStreamTest, LogThatCannotBeOpenedIsReportedAndNeverWritten) {
  dos.openFails = true;
  ConsoleTeeStream tee(dos, console, "A:\\RUN.LOG");
  EXPECT_FALSE(tee.IsLogOpen());
  out() << LogOn << "text\n" << std::flush;
  EXPECT_TRUE(out().good());
  EXPECT_EQ(console.screen, "text\n");
  EXPECT_FALSE(tee.OpenLog("B:\\RUN.LOG"));
}

TEST_F(ConsoleTeeStreamTest, FailingLogShowsAtFlushWithoutSilencingTheConsole) {
  dos.writeLimit = 4;
  ConsoleTeeStream tee(dos, console, "RUN.LOG");
  out() << "longer than the file takes\n";
  EXPECT_EQ(console.screen, "longer than the file takes\n");
  out() << std::flush;
  EXPECT_TRUE(out().bad());
}

TEST_F(ConsoleTeeStreamTest, ColoursReachOnlyTheConsole) {
  dos.stdoutIsDevice = false;
  {
    ConsoleTeeStream tee(dos, console, "RUN.LOG");
    out() << ColourText(14, "Warning") << ": " << TextColour(12) << BackColour(1) << "red" << '\n';
  }
  EXPECT_EQ(console.tagged, "{14}Warning{7}: {12}{b1}red\n");
  EXPECT_EQ(redirected(), "Warning: red\n");
  EXPECT_EQ(dos.files["RUN.LOG"], "Warning: red\r\n");
}

TEST_F(ConsoleTeeStreamTest, ManipulatorsLeaveOtherStreamsAlone) {
  std::ostringstream other;
  other << ConsoleOff << LogOn << TextColour(3) << OpenLog("X.LOG") << ColourText(14, "text");
  EXPECT_EQ(other.str(), "text");
  EXPECT_TRUE(dos.openModes.empty());
  EXPECT_EQ(console.tagged, "");
}

}  // namespace
}  // namespace trevlo::toolkit::console

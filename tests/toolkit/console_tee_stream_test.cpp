/*
 * Checks how a tee placed in front of standard output spreads one stream of text over three sinks:
 * the console, the redirected file and a log file. The tests write through the stream that the
 * fake DOS hands out; while a tee lives it is that stream's buffer, and its destructor puts the
 * earlier buffer back. Results are read from the fakes. What a fake is told to do, such as being
 * redirected or refusing to open files, is set before the tee is built, and the text is flushed,
 * or the log or tee closed, before a sink is inspected.
 */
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

  // Both must outlive the tee, whose destructor still works on standard output. As fixture members
  // they do, since the tees are locals of the test bodies.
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
  // With the tee gone this lands in the stream's own buffer. "teed" never got there, because
  // standard output is a device here and the tee then writes to the console alone.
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
  // The file is opened in binary mode, so the CR before each LF in the log comes from the tee, not
  // from the file layer.
  EXPECT_EQ(dos.openModes, std::vector<std::string>{"wb"});
  EXPECT_EQ(dos.files["RUN.LOG"], "one\r\ntwo\r\n");
  EXPECT_EQ(console.screen, "one\nscreen only\ntwo\n");
}

TEST_F(ConsoleTeeStreamTest, OpenModeBitsAreAdded) {
  dos.files["RUN.LOG"] = "old\r\n";
  {
    ConsoleTeeStream tee(dos, console);
    // The app bit keeps the old contents and turns the mode into "ab"; the binary bit switches the
    // line-end conversion off, so "new\n" gets no CR.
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

// A log file on a full drive: the console and the redirected file go on getting everything,
// and the owner learns that the log is incomplete, whether the failure came while writing or
// only when what was held back is written at the close.
TEST_F(ConsoleTeeStreamTest, AFailingLogSilencesNoOtherSinkAndIsReported) {
  const struct {
    const char* what;
    std::size_t fileTakes;
    std::string text;
  } cases[] = {
      {"fails while writing", 4, std::string(600, 'x') + "\n"},
      {"fails at the close", 0, "short\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh fakes per case keep the write limit and the collected text away from the next case and
    // from the fixture's own fakes, which are used after the loop.
    testing::FakeDos full;
    testing::FakeConsole screen;
    full.stdoutIsDevice = false;
    full.writeLimit = c.fileTakes;
    ConsoleTeeStream tee(full, screen, "RUN.LOG");
    std::ostream& stream = full.StandardOutput();
    stream << c.text << std::flush;
    stream << "later\n" << std::flush;
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(screen.screen, c.text + "later\n");
    EXPECT_EQ(full.standardOutput.str(), c.text + "later\n");
    // A failed close still closes: the result is false, yet no log is open afterwards.
    EXPECT_FALSE(tee.CloseLog());
    EXPECT_FALSE(tee.IsLogOpen());
    stream << "after the close\n" << std::flush;
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(screen.screen, c.text + "later\nafter the close\n");
  }

  // A log that took everything closes well.
  ConsoleTeeStream tee(dos, console, "RUN.LOG");
  out() << "all of it\n";
  EXPECT_TRUE(tee.CloseLog());
  EXPECT_FALSE(tee.LogFailed());
  EXPECT_EQ(dos.files["RUN.LOG"], "all of it\r\n");
  EXPECT_FALSE(tee.CloseLog()) << "nothing is open any more";
}

// Text that carries its own CR LF (the banners' line breaks) keeps one CR in the log file,
// also when the CR and the LF arrive in separate writes.
TEST_F(ConsoleTeeStreamTest, ACrLfWrittenStaysOneLineEndInTheLog) {
  {
    ConsoleTeeStream tee(dos, console, "RUN.LOG");
    // The tee has to remember a trailing CR across the flush: "a\r" followed by "\nb\n" becomes
    // "a\r\nb\r\n", not "a\r\r\n". A CR with no LF behind it passes unchanged.
    out() << "\r\n"
          << "a\r" << std::flush << "\nb\n"
          << "lone\rcr\n";
  }
  EXPECT_EQ(dos.files["RUN.LOG"], "\r\na\r\nb\r\nlone\rcr\r\n");
  EXPECT_EQ(console.screen, "\r\na\r\nb\nlone\rcr\n");
}

TEST_F(ConsoleTeeStreamTest, ColoursReachOnlyTheConsole) {
  dos.stdoutIsDevice = false;
  {
    ConsoleTeeStream tee(dos, console, "RUN.LOG");
    // ColourText goes back to colour 7 after its text, while TextColour and BackColour stay in
    // force for what follows.
    out() << ColourText(14, "Warning") << ": " << TextColour(12) << BackColour(1) << "red" << '\n';
  }
  EXPECT_EQ(console.tagged, "{14}Warning{7}: {12}{b1}red\n");
  EXPECT_EQ(redirected(), "Warning: red\n");
  EXPECT_EQ(dos.files["RUN.LOG"], "Warning: red\r\n");
}

TEST_F(ConsoleTeeStreamTest, ManipulatorsLeaveOtherStreamsAlone) {
  std::ostringstream other;
  // On a stream without a tee the manipulators do nothing, and ColourText still writes its plain
  // text.
  other << ConsoleOff << LogOn << TextColour(3) << OpenLog("X.LOG") << ColourText(14, "text");
  EXPECT_EQ(other.str(), "text");
  EXPECT_TRUE(dos.openModes.empty());
  EXPECT_EQ(console.tagged, "");
}

}  // namespace
}  // namespace trevlo::toolkit::console

#pragma once

#include <cstdint>
#include <ios>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"
#include "toolkit/console/console_stream_buf.h"
#include "toolkit/console/dos_file_stream_buf.h"

namespace trevlo::toolkit::console {

// Takes over standard output and copies every character written to it to up to three
// sinks, in this order: the text console (in its current colours), standard output's own
// earlier buffer when standard output was redirected to a file, and a log file. Colours
// reach only the console; the other sinks get the plain characters.
//
// While it exists, the stream is standard output's buffer; destruction gives standard
// output its earlier buffer back. The manipulators (console_manipulators.h) find it there.
//
// A sink that fails (a log file on a full drive) never silences the others: the stream
// stays good while any active sink takes the text, and the failure is kept for the owner to
// ask about (LogFailed, RedirectFailed, CloseLog).
class ConsoleTeeStream : public std::streambuf {
 public:
  // Console only.
  ConsoleTeeStream(platform::Dos& platformDos, platform::Console& textConsole);
  // Console and a log file opened for output, with `mode`'s open-mode bits added; see
  // IsLogOpen for whether it could be opened.
  ConsoleTeeStream(platform::Dos& platformDos, platform::Console& textConsole,
                   std::string_view logName, std::ios_base::openmode mode = std::ios_base::out);
  ~ConsoleTeeStream() override;
  ConsoleTeeStream(const ConsoleTeeStream&) = delete;
  ConsoleTeeStream& operator=(const ConsoleTeeStream&) = delete;

  // Opens a log file (closing one that is open) and turns the log sink on. False when it
  // cannot be opened: then no log file is open and nothing goes to one.
  bool OpenLog(std::string_view name, std::ios_base::openmode mode = std::ios_base::out);
  // Writes what the log file still holds back and closes it; the log sink is then off.
  // False when no log file was open, or when any write to it or the close failed, so that
  // what was shown is not all in the file.
  bool CloseLog();

  void SetConsoleOn(bool on) { consoleOn = on; }
  void SetLogOn(bool on) { logOn = on; }
  void SetTextColour(std::uint8_t colour) { consoleDevice.SetTextColour(colour); }
  void SetBackColour(std::uint8_t colour) { consoleDevice.SetBackColour(colour); }

  bool IsRedirected() const { return redirected; }
  bool IsConsoleOn() const { return consoleOn; }
  bool IsLogOn() const { return logOn; }
  bool IsLogOpen() const { return logOpen; }
  // A write to the open log file failed (the file does not hold everything sent to it).
  bool LogFailed() const { return logFailed; }
  // A write to redirected standard output failed.
  bool RedirectFailed() const { return redirectFailed; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  platform::Dos& dos;
  platform::Console& consoleDevice;
  std::ostream& standardOutput;

  bool redirected = false;         // standard output went to a file when the stream was made
  ConsoleStreamBuf consoleStream;  // the console stream
  std::streambuf* savedBuffer;     // standard output's buffer before the takeover
  std::streambuf* consoleSink;     // the console stream's buffer
  std::streambuf* redirectSink;    // the saved buffer while redirected, else none
  std::streambuf* logSink;         // the log file's buffer while it is open, else none
  bool logOpen = false;
  DosFileStreamBuf logFile;
  bool consoleOn = false;
  bool logOn = false;
  bool logFailed = false;
  bool redirectFailed = false;
};

}  // namespace trevlo::toolkit::console

/*
 * Puts itself in place of standard output's buffer and hands on what is written. It has no put
 * area, so overflow and xsputn pass text to the sinks at once. A null sink pointer means the sink
 * is absent, while consoleOn and logOn switch a present one; the redirected output has no switch.
 * Failures are kept in flags, which sync weighs together.
 */
#include "toolkit/console/console_tee_stream.h"

namespace trevlo::toolkit::console {

ConsoleTeeStream::ConsoleTeeStream(platform::Dos& platformDos, platform::Console& textConsole)
    : dos(platformDos),
      consoleDevice(textConsole),
      standardOutput(platformDos.StandardOutput()),
      redirected(!platformDos.StdoutIsDevice()),
      consoleStream(textConsole),
      savedBuffer(standardOutput.rdbuf()),
      consoleSink(&consoleStream),
      redirectSink(redirected ? savedBuffer : nullptr),
      logSink(nullptr) {
  // The takeover comes last, after the earlier buffer has been saved.
  standardOutput.rdbuf(this);
  consoleOn = true;
}

ConsoleTeeStream::ConsoleTeeStream(platform::Dos& platformDos, platform::Console& textConsole,
                                   std::string_view logName, std::ios_base::openmode mode)
    : ConsoleTeeStream(platformDos, textConsole) {
  OpenLog(logName, mode);
}

ConsoleTeeStream::~ConsoleTeeStream() {
  // The sinks are finished first, then standard output gets its buffer back, before this object is
  // gone.
  if (redirectSink != nullptr)
    redirectSink->pubsync();
  logFile.Close();
  standardOutput.rdbuf(savedBuffer);
}

bool ConsoleTeeStream::OpenLog(std::string_view name, std::ios_base::openmode mode) {
  logOpen = logFile.Open(dos, name, mode);
  logSink = logOpen ? &logFile : nullptr;
  // The flag describes the current log, so a failure of the previous one is forgotten here.
  logFailed = false;
  if (logOpen)
    logOn = true;
  return logOpen;
}

bool ConsoleTeeStream::CloseLog() {
  if (!logOpen)
    return false;
  // The failure flag is needed too, as it remembers writes that went wrong before the close.
  const bool closed = logFile.Close();
  logOpen = false;
  logOn = false;
  logSink = nullptr;
  return closed && !logFailed;
}

ConsoleTeeStream::int_type ConsoleTeeStream::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  if (consoleOn)
    consoleSink->sputc(ch);
  if (redirectSink != nullptr &&
      traits_type::eq_int_type(redirectSink->sputc(ch), traits_type::eof()))
    redirectFailed = true;
  if (logOn && logSink != nullptr &&
      traits_type::eq_int_type(logSink->sputc(ch), traits_type::eof()))
    logFailed = true;
  // The character counts as written whatever a sink made of it: one sink that fails must
  // not silence the others.
  return c;
}

std::streamsize ConsoleTeeStream::xsputn(const char* s, std::streamsize n) {
  if (consoleOn)
    consoleSink->sputn(s, n);
  if (redirectSink != nullptr && redirectSink->sputn(s, n) != n)
    redirectFailed = true;
  if (logOn && logSink != nullptr && logSink->sputn(s, n) != n)
    logFailed = true;
  return n;
}

// Answers failure only when every active sink failed: a stream that went bad would drop
// every later write, the working sinks' included.
int ConsoleTeeStream::sync() {
  bool anyActive = false;
  bool anyTook = false;
  if (consoleOn) {
    anyActive = true;
    // The call stands left of the || so that it runs whatever anyTook holds.
    anyTook = consoleSink->pubsync() == 0 || anyTook;
  }
  if (redirectSink != nullptr) {
    anyActive = true;
    // A sink that failed once no longer counts as working, even if this flush succeeds.
    if (redirectSink->pubsync() == 0 && !redirectFailed)
      anyTook = true;
    else
      redirectFailed = true;
  }
  if (logOn && logSink != nullptr) {
    anyActive = true;
    if (logSink->pubsync() == 0 && !logFailed)
      anyTook = true;
    else
      logFailed = true;
  }
  // With no active sink the answer is success. A failed log beside a working console gives 0; a
  // failed log alone gives -1.
  return !anyActive || anyTook ? 0 : -1;
}

}  // namespace trevlo::toolkit::console

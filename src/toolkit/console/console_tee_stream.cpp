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
  standardOutput.rdbuf(this);
  consoleOn = true;
}

ConsoleTeeStream::ConsoleTeeStream(platform::Dos& platformDos, platform::Console& textConsole,
                                   std::string_view logName, std::ios_base::openmode mode)
    : ConsoleTeeStream(platformDos, textConsole) {
  OpenLog(logName, mode);
}

ConsoleTeeStream::~ConsoleTeeStream() {
  if (redirectSink != nullptr)
    redirectSink->pubsync();
  logFile.Close();
  standardOutput.rdbuf(savedBuffer);
}

bool ConsoleTeeStream::OpenLog(std::string_view name, std::ios_base::openmode mode) {
  logOpen = logFile.Open(dos, name, mode);
  logSink = logOpen ? &logFile : nullptr;
  if (logOpen)
    logOn = true;
  return logOpen;
}

ConsoleTeeStream::int_type ConsoleTeeStream::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  if (consoleOn)
    consoleSink->sputc(ch);
  if (redirectSink != nullptr)
    redirectSink->sputc(ch);
  if (logOn && logSink != nullptr)
    logSink->sputc(ch);
  // The character counts as written whatever a sink made of it: one sink that fails must
  // not silence the others. Failures show in sync.
  return c;
}

std::streamsize ConsoleTeeStream::xsputn(const char* s, std::streamsize n) {
  if (consoleOn)
    consoleSink->sputn(s, n);
  if (redirectSink != nullptr)
    redirectSink->sputn(s, n);
  if (logOn && logSink != nullptr)
    logSink->sputn(s, n);
  return n;
}

int ConsoleTeeStream::sync() {
  bool ok = true;
  if (consoleOn)
    ok = consoleSink->pubsync() == 0 && ok;
  if (redirectSink != nullptr)
    ok = redirectSink->pubsync() == 0 && ok;
  if (logOn && logSink != nullptr)
    ok = logSink->pubsync() == 0 && ok;
  return ok ? 0 : -1;
}

}  // namespace trevlo::toolkit::console

#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "toolkit/console/console_tee_stream.h"

namespace trevlo::varnholt {

// Console text with its own line ends ("\n\r", "\r\n") each made one "\n".
std::string PlainLineEnds(std::string_view text);

// The console as the stage-check texts see it, written through the tee stream that has
// taken over standard output: so the header, the usage and the banners reach the screen,
// redirected output and the log file alike. Colours go to the screen only. The console's
// own line ends ("\n\r", "\r\n") become the stream's "\n", which each sink writes its way.
class TeeConsole : public platform::Console {
 public:
  TeeConsole(toolkit::console::ConsoleTeeStream& teeStream, platform::Console& screenConsole,
             std::ostream& standardOutput)
      : tee(teeStream), screen(screenConsole), out(standardOutput) {}

  void SetTextColour(std::uint8_t colour) override { tee.SetTextColour(colour); }
  void SetBackColour(std::uint8_t colour) override { tee.SetBackColour(colour); }
  std::uint8_t TextColour() const override { return screen.TextColour(); }
  std::uint8_t BackColour() const override { return screen.BackColour(); }
  void Write(std::string_view text) override;

 private:
  toolkit::console::ConsoleTeeStream& tee;
  platform::Console& screen;
  std::ostream& out;
};

}  // namespace trevlo::varnholt

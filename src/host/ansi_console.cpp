#include "host/ansi_console.h"

#include "base/progress_meter.h"
#include "base/shown_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <string>

namespace trevlo::host {

namespace {

// PC colour numbers (blue is 1, red 4) in ANSI order (red is 1, blue 4).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = write(fd, text.data(), text.size());
    if (put < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

std::string AnsiConsole::Sequence(std::uint8_t text, std::uint8_t back) {
  if ((text & 0x0F) == 7 && (back & 0x07) == 0)
    return "\x1b[0m";
  const int foreground = ((text & 0x08) != 0 ? 90 : 30) + kAnsiOrder[text & 0x07];
  const int background = 40 + kAnsiOrder[back & 0x07];
  return "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background) + "m";
}

AnsiConsole::~AnsiConsole() {
  if (coloured_)
    sink_("\x1b[0m");
}

std::unique_ptr<AnsiConsole> AnsiConsole::ForThisProcess() {
  int fd = -1;
  if (isatty(STDOUT_FILENO) != 0) {
    fd = STDOUT_FILENO;
  } else {
    const int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      fd = tty;
    } else {
      fd = STDERR_FILENO;
    }
  }
  const bool colours = isatty(fd) != 0;
  // The controlling terminal's descriptor stays open for the program's life. What standard
  // output holds goes out first, so that the two channels keep their order on one screen.
  return std::make_unique<AnsiConsole>(
      [fd](std::string_view text) {
        std::cout.flush();
        WriteAll(fd, text);
      },
      colours);
}

void AnsiConsole::SetTextColour(std::uint8_t colour) {
  pending_ = pending_ || colour != text_;
  text_ = colour;
}

void AnsiConsole::SetBackColour(std::uint8_t colour) {
  pending_ = pending_ || colour != back_;
  back_ = colour;
}

void AnsiConsole::Write(std::string_view text) {
  base::ProgressMeter::EndOpenLine();
  if (colours_ && pending_) {
    const std::string sequence = Sequence(text_, back_);
    coloured_ = sequence != "\x1b[0m";
    sink_(sequence);
  }
  pending_ = false;
  // On a terminal only the console's own colour sequences drive it.
  sink_(colours_ ? base::TerminalSafe(text) : std::string(text));
}

}  // namespace trevlo::host

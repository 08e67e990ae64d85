#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/console.h"

namespace trevlo::host {

// The colour console on a terminal: PC text attributes become ANSI colour sequences, sent
// before the next text after a change, and reset when the console goes. Without colours
// (the console is a file or a pipe) only the text is written. Text goes out unchanged,
// line ends included.
class AnsiConsole final : public platform::Console {
 public:
  using Sink = std::function<void(std::string_view)>;

  AnsiConsole(Sink sink, bool colours) : sink_(std::move(sink)), colours_(colours) {}
  ~AnsiConsole() override;
  AnsiConsole(const AnsiConsole&) = delete;
  AnsiConsole& operator=(const AnsiConsole&) = delete;

  // The console of this process, written directly and never through standard output's
  // buffer: standard output when it is a terminal, else the controlling terminal, else
  // standard error (colours only where it is a terminal).
  static std::unique_ptr<AnsiConsole> ForThisProcess();

  void SetTextColour(std::uint8_t colour) override;
  void SetBackColour(std::uint8_t colour) override;
  std::uint8_t TextColour() const override { return text_; }
  std::uint8_t BackColour() const override { return back_; }
  void Write(std::string_view text) override;

  // The sequence that selects a PC attribute pair: light grey on black is the terminal's
  // own default ("\x1b[0m"); others set both colours.
  static std::string Sequence(std::uint8_t text, std::uint8_t back);

 private:
  Sink sink_;
  bool colours_;
  std::uint8_t text_ = 7;
  std::uint8_t back_ = 0;
  bool pending_ = false;   // a colour change not yet sent
  bool coloured_ = false;  // a non-default colour was sent
};

}  // namespace trevlo::host

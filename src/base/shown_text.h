#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace trevlo::base {

// The one rule by which text that comes from outside (a record's model name, a file name, a
// variable's name, what a program on a board writes) is shown on a terminal: each control
// character, the bytes 0x00-0x1F but line feed, carriage return and tab, and 0x7F, is written
// as \xHH, so that nothing in it can move the cursor, retitle the window or recolour the
// screen; every other byte is kept. Output to a file or a pipe keeps the bytes as they are.
std::string TerminalSafe(std::string_view text);

// TerminalSafe(text) when `terminal`, else `text` unchanged.
std::string Shown(std::string_view text, bool terminal);

// Every byte outside printable ASCII (0x20-0x7E), and the backslash itself, as \xHH: the form
// of a text quoted inside a message or report, whatever it is shown on (trevlo-pack's
// texts); its escapes are those of TerminalSafe.
std::string Escaped(std::string_view text);

// A stream that writes what it is given to `target` by TerminalSafe's rule: for a program's
// standard output shown on a terminal.
class TerminalSafeOutput final : public std::ostream {
 public:
  explicit TerminalSafeOutput(std::ostream& target);
  TerminalSafeOutput(const TerminalSafeOutput&) = delete;
  TerminalSafeOutput& operator=(const TerminalSafeOutput&) = delete;

 private:
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(std::ostream& target) : target_(target) {}

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    std::ostream& target_;
  };
  Buffer buffer_;
};

}  // namespace trevlo::base

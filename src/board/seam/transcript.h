#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::board::seam {

// The program's two output channels, kept as one ordered record: standard output and the
// colour console's direct writes. It can be printed afterwards or echoed as it grows;
// either way console text is shown in its colours as ANSI sequences when asked (a
// terminal), plain otherwise, with the console's "\n\r" line ends shown as "\n".
class Transcript {
 public:
  enum class Channel { kStandardOutput, kConsole };

  struct Entry {
    Channel channel;
    std::uint8_t textColour;  // console entries only
    std::uint8_t backColour;
    std::string text;
  };

  void Append(Channel channel, std::uint8_t textColour, std::uint8_t backColour,
              std::string_view text);

  const std::vector<Entry>& entries() const { return entries_; }
  // Everything, or one channel's text, exactly as written.
  std::string Text() const;
  std::string Text(Channel channel) const;

  void Print(std::ostream& out, bool ansi) const;
  // Writes each new piece to `out` as it arrives; nullptr stops.
  void SetEcho(std::ostream* out, bool ansi);

 private:
  static void PrintEntry(std::ostream& out, bool ansi, const Entry& entry, bool& afterNewline);

  std::vector<Entry> entries_;
  std::ostream* echo_ = nullptr;
  bool echoAnsi_ = false;
  bool echoAfterNewline_ = false;
};

}  // namespace trevlo::board::seam

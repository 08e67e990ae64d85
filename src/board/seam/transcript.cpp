#include "board/seam/transcript.h"

#include <ostream>

#include "base/shown_text.h"

namespace trevlo::board::seam {
namespace {

// PC text attribute colours (blue = 1, red = 4) to ANSI colour numbers (red = 1, blue = 4).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int AnsiForeground(std::uint8_t colour) {
  const int base = (colour & 0x08) != 0 ? 90 : 30;
  return base + kAnsiOrder[colour & 0x07];
}

int AnsiBackground(std::uint8_t colour) {
  const int base = (colour & 0x08) != 0 ? 100 : 40;
  return base + kAnsiOrder[colour & 0x07];
}

}  // namespace

void Transcript::Append(Channel channel, std::uint8_t textColour, std::uint8_t backColour,
                        std::string_view text) {
  if (text.empty())
    return;
  if (!entries_.empty()) {
    Entry& last = entries_.back();
    if (last.channel == channel && last.textColour == textColour && last.backColour == backColour) {
      last.text += text;
    } else {
      entries_.push_back(Entry{channel, textColour, backColour, std::string(text)});
    }
  } else {
    entries_.push_back(Entry{channel, textColour, backColour, std::string(text)});
  }
  if (echo_ != nullptr) {
    PrintEntry(*echo_, echoAnsi_, Entry{channel, textColour, backColour, std::string(text)},
               echoAfterNewline_);
    echo_->flush();
  }
}

std::string Transcript::Text() const {
  std::string text;
  for (const Entry& e : entries_)
    text += e.text;
  return text;
}

std::string Transcript::Text(Channel channel) const {
  std::string text;
  for (const Entry& e : entries_) {
    if (e.channel == channel)
      text += e.text;
  }
  return text;
}

void Transcript::PrintEntry(std::ostream& out, bool ansi, const Entry& entry, bool& afterNewline) {
  // On a terminal what the program wrote is outside text: its control characters are shown
  // escaped, and only the transcript's own colour sequences reach the terminal.
  if (entry.channel == Channel::kStandardOutput) {
    out << trevlo::base::Shown(entry.text, ansi);
    afterNewline = !entry.text.empty() && entry.text.back() == '\n';
    return;
  }
  if (ansi) {
    out << "\x1b[" << AnsiForeground(entry.textColour) << ';' << AnsiBackground(entry.backColour)
        << 'm';
  }
  std::string shown;
  shown.reserve(entry.text.size());
  for (const char c : entry.text) {
    if (!(c == '\r' && afterNewline))
      shown += c;  // "\n\r" is one line end
    afterNewline = c == '\n';
  }
  out << trevlo::base::Shown(shown, ansi);
  if (ansi)
    out << "\x1b[0m";
}

void Transcript::Print(std::ostream& out, bool ansi) const {
  bool afterNewline = false;
  for (const Entry& e : entries_)
    PrintEntry(out, ansi, e, afterNewline);
}

void Transcript::SetEcho(std::ostream* out, bool ansi) {
  echo_ = out;
  echoAnsi_ = ansi;
  echoAfterNewline_ = false;
}

}  // namespace trevlo::board::seam

#include "base/shown_text.h"

#include <cstdio>

namespace trevlo::base {
namespace {

void AppendEscape(std::string& out, unsigned char byte) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

}  // namespace

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\r' && c != '\t') || byte == 0x7F)
      AppendEscape(out, byte);
    else
      out.push_back(c);
  }
  return out;
}

std::string Shown(std::string_view text, bool terminal) {
  return terminal ? TerminalSafe(text) : std::string(text);
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\')
      out.push_back(c);
    else
      AppendEscape(out, byte);
  }
  return out;
}

TerminalSafeOutput::TerminalSafeOutput(std::ostream& target)
    : std::ostream(nullptr), buffer_(target) {
  rdbuf(&buffer_);
}

TerminalSafeOutput::Buffer::int_type TerminalSafeOutput::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  target_ << TerminalSafe(std::string_view(&ch, 1));
  return target_ ? c : traits_type::eof();
}

int TerminalSafeOutput::Buffer::sync() {
  target_.flush();
  return target_ ? 0 : -1;
}

}  // namespace trevlo::base

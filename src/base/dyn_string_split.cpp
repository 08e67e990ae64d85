// The splitting operations of DynString. They work on the whole text, whatever its length:
// no fixed work buffer limits them.

#include <string_view>

#include "base/dyn_string.h"
#include "base/dyn_string_detail.h"
#include "base/hex_text.h"

namespace trevlo::base {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// strtok's first token of text with the one delimiter c: leading c characters skipped, the
// token running to the next c or the end. A NUL delimiter splits nothing.
std::string_view Token(std::string_view text, char c) {
  if (c == '\0') {
    return text;
  }
  const std::size_t start = text.find_first_not_of(c);
  if (start == npos) {
    return {};
  }
  return text.substr(start, text.find(c, start) - start);
}

// The text behind the first c; nothing when c is absent or is the NUL that ends the text.
std::string_view Behind(std::string_view text, char c, bool& found) {
  const std::size_t at = c == '\0' ? npos : text.find(c);
  found = at != npos;
  return found ? text.substr(at + 1) : std::string_view();
}

}  // namespace

DynString DynString::Before(const DynString& separator) const {
  const std::int16_t found = ToUpper().Find(separator.ToUpper());
  return found == 0 ? DynString() : detail::Take(text, found - 1);
}

DynString DynString::AfterChar(char c) const {
  bool found = false;
  return DynString(Behind(View(), c, found));
}

DynString DynString::AfterLastChar(char c) const {
  // Splitting again and again while something is left comes to the text behind the last c,
  // or, when the text ends with c, behind the c before that one.
  const std::string_view whole = View();
  const std::size_t last = c == '\0' ? npos : whole.rfind(c);
  if (last == npos) {
    return DynString();
  }
  if (last + 1 < whole.size()) {
    return DynString(whole.substr(last + 1));
  }
  const std::size_t previous = last == 0 ? npos : whole.rfind(c, last - 1);
  return previous == npos ? DynString() : DynString(whole.substr(previous + 1));
}

DynString DynString::FirstToken(char c) const {
  return DynString(Token(View(), c));
}

DynString DynString::Between(char open, char close) const {
  bool found = false;
  const std::string_view rest = Behind(View(), open, found);
  return found ? DynString(Token(rest, close)) : DynString();
}

DynString DynString::Quoted() const {
  return Between('"', '"');
}

DynString DynString::Angled() const {
  return Between('<', '>');
}

DynString DynString::HexDigits() const {
  std::string_view digits = View();
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
  }
  if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) {
    digits.remove_suffix(1);
  }
  // No digits, or too many to stand behind "0x" in one string: no number.
  if (digits.empty() || digits.size() > static_cast<std::size_t>(kMaxLength - 2)) {
    return DynString();
  }
  for (const char c : digits) {
    if (!IsHexDigit(c)) {
      return DynString();
    }
  }
  return DynString("0x") + DynString(digits);
}

}  // namespace trevlo::base

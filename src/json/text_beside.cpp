/*
 * Passes each character on to std::cerr as it comes and collects the current line beside it.
 */
#include "json/text_beside.h"

#include <iostream>

namespace trevlo::json {

TextBeside::TextBeside() : std::ostream(nullptr) {
  // The base is constructed before buffer_, so it starts without a buffer; setting one here also
  // clears the error state that caused.
  rdbuf(&buffer_);
}

std::string TextBeside::LastLine() {
  flush();
  return buffer_.current.empty() ? buffer_.last : buffer_.current;
}

TextBeside::Buffer::int_type TextBeside::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  std::cerr.put(ch);
  if (ch == '\n' || ch == '\r') {
    // In "\r\n" the '\n' finds current empty and leaves last alone.
    if (!current.empty())
      last = current;
    current.clear();
  } else {
    current += ch;
  }
  return c;
}

int TextBeside::Buffer::sync() {
  std::cerr.flush();
  return 0;
}

}  // namespace trevlo::json

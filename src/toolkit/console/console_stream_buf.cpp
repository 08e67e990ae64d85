/*
 * Passes text to the console as it arrives: no put area is set, so single characters come through
 * overflow and strings through xsputn.
 */
#include "toolkit/console/console_stream_buf.h"

#include <string_view>

namespace trevlo::toolkit::console {

ConsoleStreamBuf::int_type ConsoleStreamBuf::overflow(int_type c) {
  // An eof argument carries no character, so nothing is written.
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  console.Write(std::string_view(&ch, 1));
  return c;
}

std::streamsize ConsoleStreamBuf::xsputn(const char* s, std::streamsize n) {
  if (n > 0)
    console.Write(std::string_view(s, static_cast<std::size_t>(n)));
  return n;
}

}  // namespace trevlo::toolkit::console

/*
 * Writes console text to the output stream with its line ends made plain, flushing after each
 * write.
 */
#include "tee_console.h"

#include <string>

namespace trevlo::varnholt {

std::string PlainLineEnds(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only unlike neighbours pair up, so "\n\n" stays two line ends.
    const bool pair = i + 1 < text.size() && ((text[i] == '\n' && text[i + 1] == '\r') ||
                                              (text[i] == '\r' && text[i + 1] == '\n'));
    if (pair) {
      plain += '\n';
      ++i;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

void TeeConsole::Write(std::string_view text) {
  out << PlainLineEnds(text) << std::flush;
}

}  // namespace trevlo::varnholt

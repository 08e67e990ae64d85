#pragma once

#include <streambuf>

#include "platform/console.h"

namespace trevlo::toolkit::console {

// A character sink that writes straight to the text console at the cursor, in the console's
// current text and background colours. It keeps nothing back, so its text stays in order
// with direct console writes made around it.
class ConsoleStreamBuf : public std::streambuf {
 public:
  explicit ConsoleStreamBuf(platform::Console& target) : console(target) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  platform::Console& console;
};

}  // namespace trevlo::toolkit::console

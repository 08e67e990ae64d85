#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace trevlo::json {

// Where a program's text goes while standard output holds its one JSON object: standard
// error, with the last line written kept, so that the line a failed run ends with (the tool's
// fixed failure line, a refused step's reason) can become the error object's reason.
class TextBeside final : public std::ostream {
 public:
  TextBeside();
  TextBeside(const TextBeside&) = delete;
  TextBeside& operator=(const TextBeside&) = delete;

  // The last non-empty line written, without its line end.
  std::string LastLine();

 private:
  class Buffer final : public std::streambuf {
   public:
    std::string last;
    std::string current;

   protected:
    int_type overflow(int_type c) override;
    int sync() override;
  };
  Buffer buffer_;
};

}  // namespace trevlo::json

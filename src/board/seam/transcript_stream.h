#pragma once

#include <ostream>
#include <streambuf>

#include "board/seam/transcript.h"

namespace trevlo::board::seam {

// The program's standard output stream: everything written lands in the transcript's
// standard output channel, in order with the console's writes.
class TranscriptStream : public std::ostream {
 public:
  explicit TranscriptStream(Transcript& transcript) : std::ostream(&buffer_), buffer_(transcript) {}

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(Transcript& transcript) : transcript_(transcript) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

   private:
    Transcript& transcript_;
  };

  Buffer buffer_;
};

}  // namespace trevlo::board::seam

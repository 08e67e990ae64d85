#include "board/seam/transcript_stream.h"

namespace trevlo::board::seam {

TranscriptStream::Buffer::int_type TranscriptStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  transcript_.Append(Transcript::Channel::kStandardOutput, 0, 0, std::string_view(&ch, 1));
  return c;
}

std::streamsize TranscriptStream::Buffer::xsputn(const char* text, std::streamsize count) {
  transcript_.Append(Transcript::Channel::kStandardOutput, 0, 0,
                     std::string_view(text, static_cast<std::size_t>(count)));
  return count;
}

}  // namespace trevlo::board::seam

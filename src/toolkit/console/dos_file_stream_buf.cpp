/*
 * Collects output in a string of about 512 bytes and writes it to a DOS file in blocks, expanding
 * line ends on the way. Characters from overflow and xsputn pass through Put, which calls Flush
 * when the block is full. The first short write sets a failed flag that lasts until the next
 * successful Open; until then further output is refused.
 */
#include "toolkit/console/dos_file_stream_buf.h"

#include <cstdint>
#include <span>

namespace trevlo::toolkit::console {

namespace {

// The C stream mode for an output open mode, as a file stream maps them; the empty text
// for a combination that names no mode. Always binary: text-mode line ends are this
// buffer's own business.
const char* StreamMode(std::ios_base::openmode mode) {
  using std::ios_base;
  // The ate and binary bits are masked off here; Open deals with them itself.
  const ios_base::openmode kind =
      mode & (ios_base::in | ios_base::out | ios_base::trunc | ios_base::app);
  if (kind == ios_base::out || kind == (ios_base::out | ios_base::trunc))
    return "wb";
  if (kind == (ios_base::out | ios_base::app))
    return "ab";
  if (kind == (ios_base::in | ios_base::out))
    return "r+b";
  if (kind == (ios_base::in | ios_base::out | ios_base::trunc))
    return "w+b";
  if (kind == (ios_base::in | ios_base::out | ios_base::app))
    return "a+b";
  return "";
}

}  // namespace

DosFileStreamBuf::~DosFileStreamBuf() {
  Close();
}

bool DosFileStreamBuf::Open(platform::Dos& dos, std::string_view name,
                            std::ios_base::openmode mode) {
  Close();
  // With output added, in alone becomes in and out, which StreamMode maps to "r+b".
  mode |= std::ios_base::out;
  const std::string_view streamMode = StreamMode(mode);
  if (name.empty() || streamMode.empty())
    return false;
  file = dos.Open(name, streamMode);
  if (file == nullptr)
    return false;
  if ((mode & std::ios_base::ate) != 0 && !file->Seek(0, platform::SeekOrigin::kEnd)) {
    file.reset();
    return false;
  }
  text = (mode & std::ios_base::binary) == 0;
  failed = false;
  afterCarriageReturn = false;
  pending.clear();
  // The spare byte is for a line end at 511 pending characters: CR and LF together make 513.
  pending.reserve(kBufferSize + 1);
  return true;
}

bool DosFileStreamBuf::Close() {
  if (file == nullptr)
    return false;
  const bool flushed = Flush();
  // The file is closed even after a failed flush, and the reset makes a second Close, as from the
  // destructor, do nothing.
  const bool closed = file->Close();
  file.reset();
  return flushed && closed;
}

void DosFileStreamBuf::Put(char c) {
  // A line end that already is CR LF stays one.
  if (text && c == '\n' && !afterCarriageReturn)
    pending.push_back('\r');
  // This outlasts a flush, so a CR ending one write and an LF starting the next still count as one
  // line end.
  afterCarriageReturn = c == '\r';
  pending.push_back(c);
  if (pending.size() >= kBufferSize)
    Flush();
}

bool DosFileStreamBuf::Flush() {
  if (file == nullptr)
    return false;
  if (!pending.empty()) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pending.data()),
                                              pending.size());
    if (file->Write(bytes) != bytes.size())
      failed = true;
    // Cleared after a failure too, so no bytes are sent twice.
    pending.clear();
  }
  return !failed;
}

DosFileStreamBuf::int_type DosFileStreamBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  if (file == nullptr || failed)
    return traits_type::eof();
  Put(traits_type::to_char_type(c));
  // The character may have triggered a flush that failed, so the flag is asked again.
  return failed ? traits_type::eof() : c;
}

std::streamsize DosFileStreamBuf::xsputn(const char* s, std::streamsize n) {
  if (file == nullptr || failed)
    return 0;
  for (std::streamsize i = 0; i < n; ++i)
    Put(s[i]);
  // After a failure none of the text counts as taken, though part of it may have reached the file.
  return failed ? 0 : n;
}

int DosFileStreamBuf::sync() {
  return Flush() ? 0 : -1;
}

}  // namespace trevlo::toolkit::console

#pragma once

#include <ios>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

#include "platform/dos.h"

namespace trevlo::toolkit::console {

// An output file stream buffer over a DOS file. Opened for output in text mode, it writes
// every "\n" as CR LF, as a DOS text file holds it (a "\r\n" written stays CR LF); with
// std::ios::binary in the mode the bytes go as they are.
class DosFileStreamBuf : public std::streambuf {
 public:
  DosFileStreamBuf() = default;
  ~DosFileStreamBuf() override;
  DosFileStreamBuf(const DosFileStreamBuf&) = delete;
  DosFileStreamBuf& operator=(const DosFileStreamBuf&) = delete;

  // Opens `name` for output with the open-mode bits of `mode` added (app appends, in opens
  // for update, trunc with in replaces, ate starts at the end). Closes an open file first.
  // False, with nothing open, when the file cannot be opened or the mode makes no sense.
  bool Open(platform::Dos& dos, std::string_view name, std::ios_base::openmode mode);
  bool IsOpen() const { return file != nullptr; }
  // Writes what is pending and closes; false when any write or the close failed.
  bool Close();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  static constexpr std::size_t kBufferSize = 512;

  void Put(char c);
  bool Flush();

  std::unique_ptr<platform::DosFile> file;
  bool text = true;
  bool failed = false;
  bool afterCarriageReturn = false;  // the last character put was CR
  std::string pending;
};

}  // namespace trevlo::toolkit::console

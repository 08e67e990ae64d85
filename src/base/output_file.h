#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>

#include "base/unique_fd.h"
#include "platform/dos.h"

// The one rule for every file a program writes where the user names it (-o FILE, OUT, a
// report, an export, --trace, a log):
//  - a name that exists and is not a regular file (a symbolic link, even one to a regular
//    file or to nothing, a FIFO, a device, a folder) is refused at once: nothing waits on it,
//    nothing is written through it, and a link to nowhere never gets its target created;
//  - a whole-file output is written to a new temporary beside it (created exclusively, never
//    through a link: AtomicFileWriter), flushed and renamed over the name, so that a reader
//    or a kill finds the old file or the new one, and another name of the old file (a hard
//    link) keeps the old contents;
//  - a streaming output (a trace, a log that grows as the run goes) is opened in place with
//    O_NOFOLLOW and O_NONBLOCK and checked on the open descriptor; one that has other names
//    (hard links) is refused too, as writing it in place would change them.
namespace trevlo::base {

// True when `path` may be written as an output: nothing has the name yet, or a regular file
// has it. False with "PATH: why" otherwise.
bool OutputNameUsable(const std::filesystem::path& path, std::string& error);

// A DOS file that becomes the whole of `path` when it is closed: written to a temporary
// beside it, renamed over `path` by a successful Close. Destroyed without one, it leaves
// `path` as it was. nullptr, with the reason, when the name is refused or the temporary
// cannot be made.
std::unique_ptr<platform::DosFile> CreateReplacement(const std::filesystem::path& path,
                                                     std::string& error);

// Replaces `path` with `bytes` by the rule above; false with the reason.
bool WriteOutputFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::string& error);

// Opens `path` in place for a streaming output: created when nothing has the name, emptied
// first unless `append`. An invalid descriptor, with the reason, when it is refused.
UniqueFd OpenStreamingOutput(const std::filesystem::path& path, bool append, std::string& error);

// A streaming output as a C++ stream (a board's trace).
class StreamingOutput final : public std::ostream {
 public:
  // nullptr, with the reason, when the name is refused.
  static std::unique_ptr<StreamingOutput> Open(const std::filesystem::path& path,
                                               std::string& error);
  ~StreamingOutput() override;
  // Writes what is held back and closes the file; false when some write failed.
  bool Close();

 private:
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(UniqueFd fd);
    ~Buffer() override;

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   public:
    bool CloseFile() {
      const bool drained = Drain();
      fd_.Reset();
      return drained;
    }

   private:
    bool Drain();
    UniqueFd fd_;
    char area_[8192];
  };
  explicit StreamingOutput(UniqueFd fd);
  Buffer buffer_;
};

}  // namespace trevlo::base

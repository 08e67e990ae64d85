#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trevlo::platform {

enum class SeekOrigin { kBegin, kCurrent, kEnd };

// What has a name, as DOS function 0x4300 (get file attributes) tells it.
enum class DosEntry {
  kFree,          // nothing has the name
  kFile,          // a file
  kReadOnlyFile,  // a file with the read-only attribute
  kFolder,        // a folder
  kOther,         // something that is neither, which a program cannot move or replace: on a
                  // host folder a symbolic link (even one that stays on the drive), a FIFO, a
                  // device
};

// An open DOS file (a C stream opened in binary mode).
class DosFile {
 public:
  virtual ~DosFile() = default;

  // Block read and write; the result is the number of bytes moved.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
  virtual std::size_t Write(std::span<const std::uint8_t> bytes) = 0;
  virtual bool Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual std::int64_t Tell() = 0;
  // DOS function 0x68 (commit file): what was written is on the disk, not only in a buffer,
  // so that a power cut after it keeps it. False when it cannot be made so.
  virtual bool Commit() = 0;
  // Flushes and closes; false when buffered data could not be written. Destruction
  // closes too, without a result.
  virtual bool Close() = 0;
};

// The DOS services the program uses. Paths are DOS paths: an optional drive letter and
// colon, backslashes, resolved against the current directory of the current drive.
class Dos {
 public:
  virtual ~Dos() = default;

  // The current drive letter, upper case ('C').
  virtual char CurrentDrive() = 0;
  // fopen with mode "rb", "wb" (or "ab", "r+b"); nullptr when it fails. A read-only file
  // opens for reading only.
  virtual std::unique_ptr<DosFile> Open(std::string_view path, std::string_view mode) = 0;
  // DOS "create new file": creates the file and opens it for writing, but only when its name
  // is free (no file, folder or link has it); nullptr when it is taken or the file cannot be
  // created. Never opens anything that was there before.
  virtual std::unique_ptr<DosFile> CreateNew(std::string_view path) = 0;
  // Renames a file; as in DOS only onto a free name, never replacing what has it.
  virtual bool Rename(std::string_view from, std::string_view to) = 0;
  // Removes a file; a read-only one stays.
  virtual bool Remove(std::string_view path) = 0;
  // The entries of the folder that holds `path` (a file renamed into it, or removed) are on
  // the disk, as DOS's disk reset (function 0x0D) writes every buffer of the drive. False
  // when that fails.
  virtual bool FlushFolder(std::string_view path) = 0;
  // DOS function 0x4300 (get file attributes): what has the name `path`.
  virtual DosEntry Examine(std::string_view path) = 0;
  // DOS function 0x36 (get free disk space) for the current drive: the bytes a file may still
  // take; nullopt when the drive cannot tell.
  virtual std::optional<std::uint64_t> FreeSpace() = 0;
  // Runs a command through the command interpreter (system()); its exit status.
  virtual int RunCommand(std::string_view command) = 0;
  // DOS function 0x4400 on handle 1: true when standard output is a character device,
  // false when it is redirected to a file.
  virtual bool StdoutIsDevice() = 0;
  // The standard output stream (the C++ program's std::cout).
  virtual std::ostream& StandardOutput() = 0;
  // Told before the program copies `size` bytes of `source` to `target` (paths as the program
  // names them; the copy may be written under another name first): a backend that shows a
  // long copy's progress names these and the total. Nothing to DOS itself.
  virtual void CopyStarting(std::string_view source, std::string_view target, std::uint64_t size) {
    (void)source, (void)target, (void)size;
  }
};

}  // namespace trevlo::platform

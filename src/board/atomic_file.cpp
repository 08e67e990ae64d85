/*
 * Replaces a file through a temporary neighbour, and reads a whole file into a string. The writer
 * flushes and closes the temporary before the rename, so the target is untouched until the new
 * bytes are complete; failures after the temporary is opened remove it again. The reader assigns
 * its output only at the end, so a failed read leaves the caller's bytes as they were.
 */
#include "board/atomic_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace trevlo::board {

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         std::string& error) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) {
    error = temporary.string() + ": " + std::strerror(errno);
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = ok && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  // Kept because fclose may overwrite the errno of a failed write, flush or sync.
  const int savedErrno = errno;
  // fclose stands first so that the stream is closed even when an earlier step failed.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    error = temporary.string() + ": " + std::strerror(savedErrno != 0 ? savedErrno : errno);
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = path.string() + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = path.string() + ": no such file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    error = path.string() + ": cannot be opened";
    return false;
  }
  std::ostringstream contents;
  // Inserting an empty stream buffer would set failbit on contents, so an empty file skips the
  // insertion and yields an empty string.
  if (in.peek() != std::ifstream::traits_type::eof())
    contents << in.rdbuf();
  if (in.bad()) {
    error = path.string() + ": cannot be read";
    return false;
  }
  bytes = std::move(contents).str();
  return true;
}

}  // namespace trevlo::board

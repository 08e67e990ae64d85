/*
 * Carries DOS file calls over to a host C stream. Open hands out an object only around a stream
 * that opened; Close gives the stream up early, and the destructor closes it otherwise. After
 * Close the object is inert: Read and Write return 0, Seek and a second Close return false, and
 * Tell returns -1.
 */
#include "board/dos_file.h"

namespace trevlo::board {

std::unique_ptr<DosHostFile> DosHostFile::Open(const std::filesystem::path& path,
                                               const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr)
    return nullptr;
  return std::unique_ptr<DosHostFile>(new DosHostFile(file));
}

DosHostFile::~DosHostFile() {
  if (file_ != nullptr)
    std::fclose(file_);
}

std::size_t DosHostFile::Read(std::span<std::uint8_t> buffer) {
  if (file_ == nullptr || buffer.empty())
    return 0;
  return std::fread(buffer.data(), 1, buffer.size(), file_);
}

std::size_t DosHostFile::Write(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr || bytes.empty())
    return 0;
  return std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

bool DosHostFile::Seek(std::int64_t offset, platform::SeekOrigin origin) {
  if (file_ == nullptr)
    return false;
  const int whence = origin == platform::SeekOrigin::kBegin     ? SEEK_SET
                     : origin == platform::SeekOrigin::kCurrent ? SEEK_CUR
                                                                : SEEK_END;
  return fseeko(file_, static_cast<off_t>(offset), whence) == 0;
}

std::int64_t DosHostFile::Tell() {
  if (file_ == nullptr)
    return -1;
  return static_cast<std::int64_t>(ftello(file_));
}

bool DosHostFile::Close() {
  if (file_ == nullptr)
    return false;
  // fclose ends the stream even when it reports failure, so file_ is cleared either way and the
  // destructor cannot close it twice.
  const bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

}  // namespace trevlo::board

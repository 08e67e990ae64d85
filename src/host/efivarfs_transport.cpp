/*
 * Turns variable requests into file operations. Get and Set share FileName to build the path, then
 * work through system_, whose negative results are errno values with the sign flipped; Failed logs
 * them and StatusOf reduces them to a transport status. Set with empty data is a deletion,
 * otherwise it creates the file or opens the one already there. ClearImmutable and SetImmutable
 * bracket changes to an existing file, and the flag goes back only if it was found set.
 */
#include "host/efivarfs_transport.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <system_error>
#include <vector>

#include "formats/guid.h"
#include "formats/little_endian.h"

namespace trevlo::host {

namespace {

using Status = platform::VariableTransport::Status;

// Takes the positive errno. A read-only mount (EROFS) counts as write protection just like a
// refused permission, and codes not listed, such as the EIO used here for short reads and writes,
// become kError.
Status StatusOf(int error) {
  switch (error) {
    case ENOENT:
      return Status::kNotFound;
    case EPERM:
    case EACCES:
    case EROFS:
      return Status::kWriteProtected;
    case ENOSPC:
    case ENOMEM:
      return Status::kOutOfResources;
    default:
      return Status::kError;
  }
}

}  // namespace

std::optional<std::string> EfivarfsTransport::FileName(std::string_view name,
                                                       const std::array<std::uint8_t, 16>& guid) {
  if (name.empty())
    return std::nullopt;
  std::string file;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Neither byte can stand in a file name: a slash would make the path name something in another
    // directory, and a NUL would end it early.
    if (byte == 0 || c == '/')
      return std::nullopt;
    if (byte < 0x80) {
      file += c;
    } else {
      // Two-byte UTF-8 for 0x80 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      file += static_cast<char>(0xC0 | (byte >> 6));
      file += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  formats::Guid value;
  value.bytes = guid;
  std::string text = value.ToString();  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  file += '-';
  for (const char c : text) {
    if (c != '{' && c != '}')
      file += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return file;
}

Status EfivarfsTransport::Failed(const std::string& what, const std::string& file, int error) {
  log_.Problem("efivarfs: " + what + " " + file +
               " failed: " + std::generic_category().message(error));
  return StatusOf(error);
}

// False also covers a file that could not be opened or changed, so callers restore the flag only
// when this call removed it. The other flag bits are written back as read.
bool EfivarfsTransport::ClearImmutable(const std::string& path) {
  const int fd = system_.Open(path, O_RDONLY, 0);
  if (fd < 0)
    return false;
  int flags = 0;
  bool cleared = false;
  if (system_.Ioctl(fd, kGetFlags, &flags) == 0 && (flags & kImmutable) != 0) {
    flags &= ~kImmutable;
    cleared = system_.Ioctl(fd, kSetFlags, &flags) == 0;
  }
  system_.Close(fd);
  return cleared;
}

void EfivarfsTransport::SetImmutable(const std::string& path) {
  const int fd = system_.Open(path, O_RDONLY, 0);
  if (fd < 0)
    return;
  int flags = 0;
  if (system_.Ioctl(fd, kGetFlags, &flags) == 0) {
    flags |= kImmutable;
    system_.Ioctl(fd, kSetFlags, &flags);
  }
  system_.Close(fd);
}

Status EfivarfsTransport::Get(std::string_view name, const std::array<std::uint8_t, 16>& guid,
                              std::uint32_t& attributes, std::span<std::uint8_t> data,
                              std::uint32_t& size) {
  const std::optional<std::string> file = FileName(name, guid);
  if (!file)
    return Status::kNotFound;
  const std::string path = directory_ + "/" + *file;
  const int fd = system_.Open(path, O_RDONLY, 0);
  // A missing variable is an ordinary answer and is not logged; other open errors are.
  if (fd < 0)
    return -fd == ENOENT ? Status::kNotFound : Failed("opening", *file, -fd);
  std::vector<std::uint8_t> content;
  std::uint8_t chunk[4096];
  long got = 0;
  // Stops at end of file, on an error, or once the limit is passed. The content can overshoot by
  // up to one chunk, which the size check below then rejects.
  while (content.size() <= kMaxVariable && (got = system_.Read(fd, chunk, sizeof chunk)) > 0) {
    content.insert(content.end(), chunk, chunk + got);
  }
  system_.Close(fd);
  if (got < 0)
    return Failed("reading", *file, static_cast<int>(-got));
  // The limit includes the 4 attribute bytes, so the largest data returned is 1048576 - 4 =
  // 1048572 bytes.
  if (content.size() < 4 || content.size() > kMaxVariable)
    return Failed("reading", *file, EIO);
  const std::size_t dataSize = content.size() - 4;
  // Only the needed size is reported here; attributes and data stay untouched, so the caller can
  // retry with a larger buffer.
  if (dataSize > data.size()) {
    size = static_cast<std::uint32_t>(dataSize);
    return Status::kBufferTooSmall;
  }
  attributes = formats::LoadLe32(content, 0);
  std::copy(content.begin() + 4, content.end(), data.begin());
  size = static_cast<std::uint32_t>(dataSize);
  return Status::kSuccess;
}

Status EfivarfsTransport::Set(std::string_view name, const std::array<std::uint8_t, 16>& guid,
                              std::uint32_t attributes, std::span<const std::uint8_t> data) {
  const std::optional<std::string> file = FileName(name, guid);
  if (!file)
    return Status::kError;
  const std::string path = directory_ + "/" + *file;

  if (data.empty()) {
    // Deleting: the kernel asks the firmware to drop the variable when its file goes.
    if (system_.TypeOf(path) == FileType::kMissing)
      return Status::kNotFound;
    const bool wasImmutable = ClearImmutable(path);
    const int removed = system_.Unlink(path);
    if (removed != 0) {
      if (wasImmutable)
        SetImmutable(path);
      return Failed("removing", *file, -removed);
    }
    return Status::kSuccess;
  }

  std::vector<std::uint8_t> content(4 + data.size());
  formats::StoreLe32(content, 0, attributes);
  std::copy(data.begin(), data.end(), content.begin() + 4);

  bool created = true;
  bool wasImmutable = false;
  // O_EXCL tells a file made by this call from one that was already there. That decides whether a
  // failed write may remove it, so the plain open is tried only after EEXIST.
  int fd = system_.Open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd == -EEXIST) {
    created = false;
    wasImmutable = ClearImmutable(path);
    fd = system_.Open(path, O_WRONLY, 0);
  }
  if (fd < 0) {
    if (wasImmutable)
      SetImmutable(path);
    return Failed(created ? "creating" : "opening", *file, -fd);
  }
  const long put = system_.Write(fd, content.data(), content.size());
  const int closed = system_.Close(fd);
  // The first failure in this order wins: a write error, a short write, then an error reported by
  // close.
  int error = 0;
  if (put < 0)
    error = static_cast<int>(-put);
  else if (put != static_cast<long>(content.size()))
    error = EIO;
  else if (closed < 0)
    error = -closed;
  if (error != 0 && created) {
    // The kernel makes a new variable's file immutable as it creates it, so the flag must
    // go before the empty entry can.
    ClearImmutable(path);
    if (const int removed = system_.Unlink(path); removed != 0)
      Failed("removing the empty", *file, -removed);
  }
  // Runs after success and failure alike, so an existing variable gets its protection back before
  // the status is returned.
  if (wasImmutable)
    SetImmutable(path);
  if (error != 0)
    return Failed("writing", *file, error);
  log_.Trace("  efivarfs: wrote " + *file + " (" + std::to_string(data.size()) + " bytes)");
  return Status::kSuccess;
}

}  // namespace trevlo::host

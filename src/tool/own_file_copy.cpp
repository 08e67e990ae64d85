#include "tool/own_file_copy.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace trevlo::tool {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The names of a path from the root, upper case, with "." and ".." worked out; false for a
// path that does not begin at the root.
bool RootNames(std::string_view path, std::vector<std::string>& names) {
  if (path.empty() || !IsSeparator(path.front()))
    return false;
  names.clear();
  while (!path.empty()) {
    while (!path.empty() && IsSeparator(path.front()))
      path.remove_prefix(1);
    const auto end = std::find_if(path.begin(), path.end(), IsSeparator);
    std::string name(path.begin(), end);
    path.remove_prefix(static_cast<std::size_t>(end - path.begin()));
    if (name.empty() || name == ".")
      continue;
    if (name == "..") {
      if (!names.empty())
        names.pop_back();
      continue;
    }
    for (char& c : name) {
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    }
    names.push_back(std::move(name));
  }
  return true;
}

// Writes the copy into the open temporary file.
CopyResult CopyChunks(platform::DosFile& own, std::uint32_t length, platform::DosFile& copy,
                      std::uint8_t* buffer) {
  if (!own.Seek(0, platform::SeekOrigin::kBegin))
    return CopyResult::kCannotRead;
  std::uint32_t chunk = kCopyBufferSize;
  for (std::uint32_t remaining = length; remaining > 0; remaining -= chunk) {
    if (remaining < chunk)
      chunk = remaining;
    const std::span<std::uint8_t> bytes(buffer, chunk);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    if (own.Read(bytes) != chunk)
      return CopyResult::kCannotRead;
    if (copy.Write(bytes) != chunk)
      return CopyResult::kCannotWrite;
  }
  return CopyResult::kCopied;
}

}  // namespace

CopyResult CopyOwnFile(platform::Dos& dos, std::unique_ptr<platform::DosFile> own,
                       std::uint32_t length, std::string_view target) {
  const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyBufferSize]);
  if (buffer == nullptr)
    return CopyResult::kNoBuffer;
  std::unique_ptr<platform::DosFile> copy = dos.Open(kCopyTemporaryPath, "wb");
  if (copy == nullptr)
    return CopyResult::kCannotCreate;
  CopyResult result = CopyChunks(*own, length, *copy, buffer.get());
  own->Close();
  // Closing flushes what the stream still holds: a failure there is a failed write.
  if (!copy->Close() && result == CopyResult::kCopied)
    result = CopyResult::kCannotWrite;
  copy.reset();
  if (result == CopyResult::kCopied) {
    // DOS renames only to a free name: the earlier copy goes first.
    dos.Remove(target);
    if (!dos.Rename(kCopyTemporaryPath, target))
      result = CopyResult::kCannotPlace;
  }
  if (result != CopyResult::kCopied)
    dos.Remove(kCopyTemporaryPath);
  return result;
}

bool SameRootPath(std::string_view a, std::string_view b) {
  std::vector<std::string> namesA, namesB;
  return RootNames(a, namesA) && RootNames(b, namesB) && namesA == namesB;
}

}  // namespace trevlo::tool

#include "tool/own_file_copy.h"
#include "base/dos_path.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace trevlo::tool {
namespace {

// The names of a path from the root, upper case, with "." and ".." worked out; false for a
// path that does not begin at the root.
bool RootNames(std::string_view path, std::vector<std::string>& names) {
  if (path.empty() || !base::IsDosSeparator(path.front()))
    return false;
  names.clear();
  base::WalkDosPath(base::AsciiUpper(path), names);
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

// \TRVLnnnn followed by `extension`, nnnn the number of the try.
std::string FreeNameCandidate(int index, std::string_view extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", index);
  return "\\TRVL" + std::string(digits) + std::string(extension);
}

// Creates the copy's temporary file under the first free name; its name in `name`.
std::unique_ptr<platform::DosFile> CreateTemporary(platform::Dos& dos, std::string& name) {
  for (int i = 0; i < kFreeNameTries; ++i) {
    name = FreeNameCandidate(i, ".$$$");
    if (std::unique_ptr<platform::DosFile> file = dos.CreateNew(name))
      return file;
  }
  return nullptr;
}

// DOS refuses to open a read-only file for writing: a target that is one cannot be
// replaced. Opening it "r+b" changes nothing in it.
bool TargetIsReadOnly(platform::Dos& dos, std::string_view target) {
  if (dos.Open(target, "rb") == nullptr)
    return false;  // nothing there that could be read, hence nothing to keep
  return dos.Open(target, "r+b") == nullptr;
}

// Moves the whole copy at `temporary` to `target`. DOS renames only onto a free name: an
// earlier file at `target` steps aside first and goes once the copy is in.
CopyOutcome PutInPlace(platform::Dos& dos, const std::string& temporary, std::string_view target) {
  if (dos.Rename(temporary, target))
    return {};
  std::string old;
  bool moved = false;
  for (int i = 0; i < kFreeNameTries && !moved; ++i) {
    old = FreeNameCandidate(i, ".OLD");
    moved = dos.Rename(target, old);
  }
  if (!moved)
    return {CopyResult::kCannotPlace, {}};
  if (dos.Rename(temporary, target)) {
    dos.Remove(old);
    return {};
  }
  if (dos.Rename(old, target))
    return {CopyResult::kCannotPlace, {}};
  return {CopyResult::kOldFileKept, old};
}

}  // namespace

CopyResult PredictCopyRefusal(platform::Dos& dos, std::string_view target) {
  return TargetIsReadOnly(dos, target) ? CopyResult::kCannotCreate : CopyResult::kCopied;
}

CopyOutcome CopyOwnFile(platform::Dos& dos, std::unique_ptr<platform::DosFile> own,
                        std::uint32_t length, std::string_view target) {
  const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyBufferSize]);
  if (buffer == nullptr)
    return {CopyResult::kNoBuffer, {}};
  if (TargetIsReadOnly(dos, target))
    return {CopyResult::kCannotCreate, {}};
  std::string temporary;
  std::unique_ptr<platform::DosFile> copy = CreateTemporary(dos, temporary);
  if (copy == nullptr)
    return {CopyResult::kCannotCreate, {}};
  CopyOutcome outcome{CopyChunks(*own, length, *copy, buffer.get()), {}};
  own->Close();
  // Closing flushes what the stream still holds: a failure there is a failed write.
  if (!copy->Close() && outcome.result == CopyResult::kCopied)
    outcome.result = CopyResult::kCannotWrite;
  copy.reset();
  if (outcome.result == CopyResult::kCopied)
    outcome = PutInPlace(dos, temporary, target);
  if (outcome.result != CopyResult::kCopied)
    dos.Remove(temporary);
  return outcome;
}

bool SameRootPath(std::string_view a, std::string_view b) {
  std::vector<std::string> namesA, namesB;
  return RootNames(a, namesA) && RootNames(b, namesB) && namesA == namesB;
}

}  // namespace trevlo::tool

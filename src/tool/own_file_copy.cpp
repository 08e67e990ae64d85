#include "tool/own_file_copy.h"
#include "base/dos_path.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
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

// True when the file at `name` is provably a partial copy of the own file: a file shorter
// than `length` whose bytes are the own file's first bytes. Compared through `buffer`
// (kCopyBufferSize bytes: half for each side).
bool IsOwnPartialCopy(platform::Dos& dos, const std::string& name, platform::DosFile& own,
                      std::uint32_t length, std::uint8_t* buffer) {
  if (dos.Examine(name) != platform::DosEntry::kFile)
    return false;
  const std::unique_ptr<platform::DosFile> file = dos.Open(name, "rb");
  if (file == nullptr || !file->Seek(0, platform::SeekOrigin::kEnd))
    return false;
  const std::int64_t size = file->Tell();
  if (size < 0 || size >= static_cast<std::int64_t>(length) ||
      !file->Seek(0, platform::SeekOrigin::kBegin) || !own.Seek(0, platform::SeekOrigin::kBegin))
    return false;
  constexpr std::uint32_t kHalf = kCopyBufferSize / 2;
  const std::span<std::uint8_t> mine(buffer, kHalf), theirs(buffer + kHalf, kHalf);
  for (auto remaining = static_cast<std::uint64_t>(size); remaining > 0;) {
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kHalf));
    if (file->Read(theirs.first(chunk)) != chunk || own.Read(mine.first(chunk)) != chunk ||
        !std::equal(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(chunk),
                    theirs.begin()))
      return false;
    remaining -= chunk;
  }
  return true;
}

// The first temporary name that is free, or would be once this program's own partial
// copies are gone; nothing when there is none. The partial copies go into `leftovers`
// (removed when `remove`).
std::optional<std::string> FreeTemporaryName(platform::Dos& dos, platform::DosFile& own,
                                             std::uint32_t length, std::uint8_t* buffer,
                                             bool remove, std::vector<std::string>& leftovers) {
  std::optional<std::string> first;
  for (int i = 0; i < kFreeNameTries; ++i) {
    const std::string name = FreeNameCandidate(i, ".$$$");
    if (dos.Examine(name) != platform::DosEntry::kFree) {
      if (!IsOwnPartialCopy(dos, name, own, length, buffer))
        continue;
      if (remove && !dos.Remove(name))
        continue;
      leftovers.push_back(name);
    }
    if (!first)
      first = name;
  }
  return first;
}

// Whether some \TRVLnnnn.OLD is free for an earlier file at the target to step aside to.
bool OldNameFree(platform::Dos& dos) {
  for (int i = 0; i < kFreeNameTries; ++i) {
    if (dos.Examine(FreeNameCandidate(i, ".OLD")) == platform::DosEntry::kFree)
      return true;
  }
  return false;
}

// What stands in the way of a copy to `target`, found without writing: kCopied when nothing,
// with the temporary name to use.
CopyOutcome Obstacles(platform::Dos& dos, platform::DosFile& own, std::uint32_t length,
                      std::string_view target, std::uint8_t* buffer, bool removeLeftovers,
                      std::optional<std::string>& temporary) {
  CopyOutcome outcome;
  const platform::DosEntry at = dos.Examine(target);
  if (at == platform::DosEntry::kReadOnlyFile) {
    outcome.result = CopyResult::kCannotCreate;
    return outcome;
  }
  if (at == platform::DosEntry::kFolder || at == platform::DosEntry::kOther) {
    outcome.result = CopyResult::kNotAFile;
    return outcome;
  }
  if (const std::optional<std::uint64_t> free = dos.FreeSpace(); free && *free < length) {
    outcome.result = CopyResult::kNoSpace;
    outcome.needed = length;
    outcome.free = *free;
    return outcome;
  }
  temporary =
      FreeTemporaryName(dos, own, length, buffer, removeLeftovers, outcome.leftoversRemoved);
  if (!temporary)
    outcome.result = CopyResult::kNoFreeName;
  else if (at == platform::DosEntry::kFile && !OldNameFree(dos))
    outcome.result = CopyResult::kNoOldName;
  return outcome;
}

// Moves the whole copy at `temporary` to `target` and puts the root folder on the disk.
// DOS renames only onto a free name: an earlier file at `target` steps aside first and goes
// once the copy is in and safe.
CopyOutcome PutInPlace(platform::Dos& dos, const std::string& temporary, std::string_view target) {
  CopyOutcome outcome;
  std::string old;
  if (!dos.Rename(temporary, target)) {
    bool moved = false;
    for (int i = 0; i < kFreeNameTries && !moved; ++i) {
      old = FreeNameCandidate(i, ".OLD");
      moved = dos.Rename(target, old);
    }
    if (!moved) {
      outcome.result = CopyResult::kCannotPlace;
      return outcome;
    }
    if (!dos.Rename(temporary, target)) {
      outcome.result = CopyResult::kCannotPlace;
      if (!dos.Rename(old, target)) {
        outcome.result = CopyResult::kOldFileKept;
        outcome.oldFileKeptAs = old;
      }
      return outcome;
    }
  }
  if (!dos.FlushFolder(target)) {
    outcome.result = CopyResult::kNotDurable;
    outcome.oldFileKeptAs = old;
    return outcome;
  }
  if (!old.empty())
    dos.Remove(old);
  return outcome;
}

}  // namespace

CopyOutcome PredictCopy(platform::Dos& dos, platform::DosFile& own, std::uint32_t length,
                        std::string_view target) {
  const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyBufferSize]);
  if (buffer == nullptr) {
    CopyOutcome none;
    none.result = CopyResult::kNoBuffer;
    return none;
  }
  std::optional<std::string> temporary;
  return Obstacles(dos, own, length, target, buffer.get(), false, temporary);
}

CopyOutcome CopyOwnFile(platform::Dos& dos, std::unique_ptr<platform::DosFile> own,
                        std::uint32_t length, std::string_view target) {
  const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyBufferSize]);
  if (buffer == nullptr) {
    CopyOutcome none;
    none.result = CopyResult::kNoBuffer;
    return none;
  }
  std::optional<std::string> name;
  CopyOutcome outcome = Obstacles(dos, *own, length, target, buffer.get(), true, name);
  if (outcome.result != CopyResult::kCopied)
    return outcome;
  const std::vector<std::string> leftovers = std::move(outcome.leftoversRemoved);
  const std::string temporary = *name;
  std::unique_ptr<platform::DosFile> copy = dos.CreateNew(temporary);
  if (copy == nullptr) {
    outcome.result = CopyResult::kCannotCreate;
    outcome.leftoversRemoved = leftovers;
    return outcome;
  }
  outcome.result = CopyChunks(*own, length, *copy, buffer.get());
  own->Close();
  // The copy is on the disk before it takes the target's name; closing flushes what the
  // stream still holds, so a failure there is a failed write too.
  if (outcome.result == CopyResult::kCopied && !copy->Commit())
    outcome.result = CopyResult::kCannotWrite;
  if (!copy->Close() && outcome.result == CopyResult::kCopied)
    outcome.result = CopyResult::kCannotWrite;
  copy.reset();
  if (outcome.result == CopyResult::kCopied)
    outcome = PutInPlace(dos, temporary, target);
  if (outcome.result != CopyResult::kCopied && outcome.result != CopyResult::kNotDurable)
    dos.Remove(temporary);
  outcome.leftoversRemoved = leftovers;
  return outcome;
}

bool SameRootPath(std::string_view a, std::string_view b) {
  std::vector<std::string> namesA, namesB;
  return RootNames(a, namesA) && RootNames(b, namesB) && namesA == namesB;
}

}  // namespace trevlo::tool

#include "board/fw/flash_state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "formats/little_endian.h"
#include "formats/package_trailer.h"

namespace trevlo::board::fw {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {'T', 'R', 'V', 'F', 'L', 'S', 'T', '1'};
constexpr std::size_t kDigestedSize = 56;
constexpr std::size_t kLegacySize = 8;

std::array<std::uint8_t, 32> DigestOf(std::span<const std::uint8_t> bytes) {
  formats::Sha256 sha;
  sha.Update(bytes);
  formats::PackageTrailer digest{};
  if (!sha.Finish(digest))
    digest.fill(0);
  return digest;
}

// The file's bytes when it is a regular file of exactly `size` bytes, reached through no link
// at its last step (the bounded read every state file goes through); the reason otherwise.
enum class Read { kAbsent, kRead, kFault };
Read ReadExactly(const std::filesystem::path& path, std::size_t size,
                 std::vector<std::uint8_t>& bytes, std::string& problem) {
  const base::BoundedRead read = base::ReadBoundedFile(path, size, bytes, base::LinkRule::kRefuse);
  if (read.status == base::ReadStatus::kMissing)
    return Read::kAbsent;
  if (read.status != base::ReadStatus::kRead && read.status != base::ReadStatus::kTooLarge) {
    problem = read.error;
    return Read::kFault;
  }
  if (read.size != size) {
    problem = path.string() + ": holds " + std::to_string(read.size) + " bytes, not " +
              std::to_string(size);
    return Read::kFault;
  }
  return Read::kRead;
}

}  // namespace

std::array<std::uint8_t, FlashState::kSize> FlashState::Encode() const {
  std::array<std::uint8_t, kSize> out{};
  std::copy(kSignature.begin(), kSignature.end(), out.begin());
  formats::StoreLe32(out, 8, kVersion);
  formats::StoreLe32(out, 12, signedImageFlashed ? kSignedImageFlashed : 0);
  formats::StoreLe64(out, 16, lastMonotonicCount);
  std::copy(lastImageSha256.begin(), lastImageSha256.end(), out.begin() + 24);
  const auto digest = DigestOf(std::span(out).first(kDigestedSize));
  std::copy(digest.begin(), digest.end(), out.begin() + kDigestedSize);
  return out;
}

std::optional<FlashState> FlashState::Decode(std::span<const std::uint8_t> bytes,
                                             std::string& problem) {
  if (bytes.size() != kSize) {
    problem = "holds " + std::to_string(bytes.size()) + " bytes, not " + std::to_string(kSize);
    return std::nullopt;
  }
  if (!std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
    problem = "does not begin with the signature TRVFLST1";
    return std::nullopt;
  }
  const auto digest = DigestOf(bytes.first(kDigestedSize));
  if (!std::equal(digest.begin(), digest.end(), bytes.begin() + kDigestedSize)) {
    problem = "its record's SHA-256 does not match: it is damaged";
    return std::nullopt;
  }
  const std::uint32_t version = formats::LoadLe32(bytes, 8);
  const std::uint32_t flags = formats::LoadLe32(bytes, 12);
  if (version != kVersion || (flags & ~kSignedImageFlashed) != 0) {
    problem = "is of version " + std::to_string(version) + " with flags " + std::to_string(flags) +
              ", not a version 1 record";
    return std::nullopt;
  }
  FlashState state;
  state.signedImageFlashed = (flags & kSignedImageFlashed) != 0;
  state.lastMonotonicCount = formats::LoadLe64(bytes, 16);
  std::copy_n(bytes.begin() + 24, 32, state.lastImageSha256.begin());
  return state;
}

StoredFlashState ReadFlashState(const std::filesystem::path& dir) {
  StoredFlashState stored;
  std::vector<std::uint8_t> bytes;
  const std::filesystem::path path = dir / kFlashStateFile;
  switch (ReadExactly(path, FlashState::kSize, bytes, stored.problem)) {
    case Read::kRead:
      if (const auto state = FlashState::Decode(bytes, stored.problem)) {
        stored.kind = StoredFlashState::Kind::kRead;
        stored.state = *state;
      } else {
        stored.kind = StoredFlashState::Kind::kUnreadable;
        stored.problem = path.string() + ": " + stored.problem;
      }
      return stored;
    case Read::kFault:
      stored.kind = StoredFlashState::Kind::kUnreadable;
      return stored;
    case Read::kAbsent:
      break;
  }
  // The earlier file was written only when a signed package was flashed.
  const std::filesystem::path legacy = dir / kLegacyCountFile;
  switch (ReadExactly(legacy, kLegacySize, bytes, stored.problem)) {
    case Read::kRead:
      stored.kind = StoredFlashState::Kind::kRead;
      stored.legacy = true;
      stored.state.signedImageFlashed = true;
      stored.state.lastMonotonicCount = formats::LoadLe64(bytes, 0);
      return stored;
    case Read::kFault:
      stored.kind = StoredFlashState::Kind::kUnreadable;
      return stored;
    case Read::kAbsent:
      break;
  }
  return stored;
}

bool WriteFlashState(const std::filesystem::path& dir, const FlashState& state, bool removeLegacy,
                     std::string& error, base::FolderFlush* folder) {
  const auto bytes = state.Encode();
  if (!(folder != nullptr ? base::WriteFileAtomically(dir / kFlashStateFile, bytes, error, *folder)
                          : base::WriteFileAtomically(dir / kFlashStateFile, bytes, error)))
    return false;
  if (removeLegacy) {
    std::error_code ec;
    std::filesystem::remove(dir / kLegacyCountFile, ec);
    if (ec) {
      error = (dir / kLegacyCountFile).string() + ": cannot be removed: " + ec.message();
      return false;
    }
    if (folder == nullptr)
      return base::SyncDirectory(dir, error);
    folder->Owe();
  }
  return true;
}

}  // namespace trevlo::board::fw

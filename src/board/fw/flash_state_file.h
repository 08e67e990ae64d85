#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace trevlo::base {
class FolderFlush;
}  // namespace trevlo::base

namespace trevlo::board::fw {

// The firmware's protected record of what it flashed on a board that trusts certificates: the
// floor every later signed package is judged against. The instance directory's
// flash_state.bin holds it, 88 bytes:
//
//   offset size field                 contents
//   0      8    Signature             "TRVFLST1"
//   8      4    Version               1
//   12     4    Flags                 bit 0: a signed image was flashed; other bits 0
//   16     8    LastMonotonicCount    the count of the last signed package flashed
//   24     32   LastImageSha256       the SHA-256 of that package's image
//   56     32   RecordSha256          the SHA-256 of bytes 0-55
//
// A record whose signature, version, flags or own digest are wrong is unreadable, and so is a
// file of another size: the firmware then knows no floor and flashes nothing.
struct FlashState {
  static constexpr std::size_t kSize = 88;
  static constexpr std::uint32_t kVersion = 1;
  static constexpr std::uint32_t kSignedImageFlashed = 1;

  bool signedImageFlashed = false;
  std::uint64_t lastMonotonicCount = 0;
  std::array<std::uint8_t, 32> lastImageSha256{};

  std::array<std::uint8_t, kSize> Encode() const;
  // Nullopt, with the reason in `problem`, when `bytes` are no such record.
  static std::optional<FlashState> Decode(std::span<const std::uint8_t> bytes,
                                          std::string& problem);
};

inline constexpr const char* kFlashStateFile = "flash_state.bin";
// The earlier form of the floor: the last count alone, 8 bytes little-endian. A board that
// holds the board's lock alone moves it into flash_state.bin; until then it is read.
inline constexpr const char* kLegacyCountFile = "monotonic_count.bin";

// What the firmware finds of its floor in `dir`.
struct StoredFlashState {
  enum class Kind { kAbsent, kRead, kUnreadable };
  Kind kind = Kind::kAbsent;
  FlashState state;
  std::string problem;  // kUnreadable: why
  bool legacy = false;  // kRead from monotonic_count.bin
};

// flash_state.bin, else monotonic_count.bin, read by the board's rules for its state files:
// never through a link, a regular file only, of exactly its record's size.
StoredFlashState ReadFlashState(const std::filesystem::path& dir);

// Replaces flash_state.bin atomically with `state`; when `removeLegacy`, removes
// monotonic_count.bin after. The folder's flush is owed to `folder` (flushed at once without
// one). False, with the reason, when the record cannot be kept.
bool WriteFlashState(const std::filesystem::path& dir, const FlashState& state, bool removeLegacy,
                     std::string& error, base::FolderFlush* folder);

}  // namespace trevlo::board::fw

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "formats/identity_record.h"

namespace trevlo::formats {

// Where and how the running firmware's identity record is found, the one rule the system's
// platform identity and the board's firmware both follow: the first "$CN1368$" occurrence
// at or above 0xE0000 whose 64 bytes sum to 0.
//
// The signature search spends a budget of kIdentitySearchLength bytes in 256-byte windows,
// each full window costing 256 - 8 of it while its 249 candidates are examined, so the
// candidates run from 0xE0000 through kIdentitySearchLastCandidate (0x100208): a record
// may begin just above 1 MiB, and one beginning below it may reach beyond.
inline constexpr std::uint32_t kIdentitySearchStart = 0xE0000;
inline constexpr std::uint32_t kIdentitySearchLength = 0x20000;

// The last candidate address of a byte-step search of a `patternSize`-byte pattern over
// `length` bytes from `start` in 256-byte windows, as described above.
constexpr std::uint32_t SearchLastCandidate(std::uint32_t start, std::uint32_t length,
                                            std::uint32_t patternSize) {
  std::uint64_t candidates = 0;
  std::uint32_t remaining = length;
  while (remaining != 0) {
    const std::uint32_t window = remaining >= 256 ? 256 : remaining;
    remaining = remaining >= 256 ? remaining - (256 - patternSize) : 0;
    if (window >= patternSize)
      candidates += window - patternSize + 1;
  }
  return static_cast<std::uint32_t>(start + candidates - 1);
}

inline constexpr std::uint32_t kIdentitySearchLastCandidate =
    SearchLastCandidate(kIdentitySearchStart, kIdentitySearchLength,
                        static_cast<std::uint32_t>(IdentityRecord::kSignature.size()));
static_assert(kIdentitySearchLastCandidate == 0x100208);

// The bytes a holder of the memory needs for the whole search: from kIdentitySearchStart
// to the end of a record beginning at the last candidate.
inline constexpr std::uint32_t kIdentitySearchSpan =
    kIdentitySearchLastCandidate - kIdentitySearchStart + IdentityRecord::kSize;

// The address of the (skip + 1)-th signature occurrence among the candidates, in ascending
// order, or nothing.
using FindSignatureOccurrence = std::function<std::optional<std::uint32_t>(std::uint16_t skip)>;
// The 64 bytes at a physical address.
using ReadRecordBytes =
    std::function<void(std::uint32_t address, std::span<std::uint8_t, IdentityRecord::kSize>)>;

struct IdentityRecordMatch {
  std::uint32_t address = 0;
  IdentityRecord record;
};

// Passes over occurrences whose checksum fails, asking for one occurrence more each time,
// until one is valid or none is left. `lastTried`, when given, receives the record of the
// last occurrence examined (valid or not).
std::optional<IdentityRecordMatch> LocateIdentityRecord(const FindSignatureOccurrence& find,
                                                        const ReadRecordBytes& read,
                                                        IdentityRecord* lastTried = nullptr);

// The search over memory the caller holds whole: `bytes` are the kIdentitySearchSpan bytes
// from kIdentitySearchStart (fewer where the memory ends; missing bytes hold no record).
std::optional<IdentityRecordMatch> LocateIdentityRecord(std::span<const std::uint8_t> bytes);

}  // namespace trevlo::formats

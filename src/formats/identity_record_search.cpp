/*
 * Finds the first signature occurrence whose 64 bytes pass the checksum. The callback overload
 * holds the retry loop; the span overload supplies callbacks that search and read a buffer,
 * converting between offsets and addresses, and then runs that same loop.
 */
#include "formats/identity_record_search.h"

#include <algorithm>
#include <array>

namespace trevlo::formats {

std::optional<IdentityRecordMatch> LocateIdentityRecord(const FindSignatureOccurrence& find,
                                                        const ReadRecordBytes& read,
                                                        IdentityRecord* lastTried) {
  std::array<std::uint8_t, IdentityRecord::kSize> bytes{};
  // The counter is wider than 16 bits because a uint16_t would wrap after 0xFFFF and the loop
  // condition would never fail.
  for (std::uint32_t skip = 0; skip <= 0xFFFF; ++skip) {
    const std::optional<std::uint32_t> address = find(static_cast<std::uint16_t>(skip));
    if (!address)
      return std::nullopt;
    read(*address, bytes);
    const IdentityRecord record = IdentityRecord::Decode(bytes);
    // Stored before the checksum test so that a rejected record is kept too; with no occurrence at
    // all it stays untouched.
    if (lastTried)
      *lastTried = record;
    if (IdentityRecord::CheckSumOk(bytes))
      return IdentityRecordMatch{*address, record};
  }
  return std::nullopt;
}

std::optional<IdentityRecordMatch> LocateIdentityRecord(std::span<const std::uint8_t> bytes) {
  const std::string_view signature = IdentityRecord::kSignature;
  const std::size_t candidates = kIdentitySearchLastCandidate - kIdentitySearchStart + 1;
  const FindSignatureOccurrence find = [&](std::uint16_t skip) -> std::optional<std::uint32_t> {
    // Each call rescans from the start, and skip = 2 passes two occurrences and returns the third.
    unsigned passed = 0;
    auto it = bytes.begin();
    while ((it = std::search(it, bytes.end(), signature.begin(), signature.end())) != bytes.end()) {
      const auto at = static_cast<std::size_t>(it - bytes.begin());
      if (at >= candidates)
        break;
      if (passed++ == skip)
        return kIdentitySearchStart + static_cast<std::uint32_t>(at);
      ++it;
    }
    return std::nullopt;
  };
  const ReadRecordBytes read = [&](std::uint32_t address,
                                   std::span<std::uint8_t, IdentityRecord::kSize> out) {
    const std::size_t at = address - kIdentitySearchStart;
    // A record starting 16 bytes before the buffer's end gets 16 real bytes and 48 of 0xFF. The
    // address comes from find, so the subtraction below cannot wrap.
    std::fill(out.begin(), out.end(), 0xFF);
    const std::size_t available = std::min<std::size_t>(out.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), available, out.begin());
  };
  return LocateIdentityRecord(find, read);
}

}  // namespace trevlo::formats

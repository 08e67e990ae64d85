// The search for the running identity record over memory held whole: its candidates end
// where the system's signature search ends, and bad occurrences are passed over.
#include "formats/identity_record_search.h"

#include <gtest/gtest.h>

#include <vector>

namespace trevlo::formats {
namespace {

std::vector<std::uint8_t> MemoryWith(const std::vector<std::uint32_t>& records,
                                     std::uint32_t broken = 0) {
  // Room for a whole record past the last candidate, which the search must not take.
  std::vector<std::uint8_t> memory(kIdentitySearchSpan + 64, 0);
  IdentityRecord record;
  record.SetSignature();
  record.SetModelName("M");
  record.FixCheckSum();
  const auto bytes = record.Encode();
  for (const std::uint32_t address : records) {
    const std::size_t at = address - kIdentitySearchStart;
    for (std::size_t i = 0; i < bytes.size() && at + i < memory.size(); ++i)
      memory[at + i] = bytes[i];
    if (address == broken)
      memory[at + 0x3F] = static_cast<std::uint8_t>(memory[at + 0x3F] + 1);
  }
  return memory;
}

TEST(IdentityRecordSearch, CandidatesRunFromTheAreaToJustAboveOneMebibyte) {
  struct Case {
    std::vector<std::uint32_t> records;
    std::uint32_t broken;
    std::optional<std::uint32_t> found;
  };
  const Case cases[] = {
      {{0xE0000}, 0, 0xE0000},
      {{0xFFFF8}, 0, 0xFFFF8},
      {{0x100208}, 0, 0x100208},      // the last candidate
      {{0x100209}, 0, std::nullopt},  // past it
      {{0xE1000, 0xF0000}, 0xE1000, 0xF0000},
      {{0xE1000}, 0xE1000, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto match = LocateIdentityRecord(MemoryWith(c.records, c.broken));
    ASSERT_EQ(match.has_value(), c.found.has_value());
    if (match) {
      EXPECT_EQ(match->address, *c.found);
    }
  }
}

}  // namespace
}  // namespace trevlo::formats

#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "toolkit/profiles/profile_store.h"

namespace trevlo::toolkit::profiles {

// The store of every layout version but 2: the variable "EzUserSetupNVSync" lists the
// profile names, and each profile's setup data lives in a variable named after the
// profile, all under the version variable's GUID. The list, little-endian:
//
//   0x00  4  number of names (this store writes 3; a count above 3 is taken as 3)
//   0x04  4  not interpreted, written back as read
//   0x08  4  total size: the bytes this store writes, 24 + the names' sizes
//   0x0C  4  not interpreted, written back as read
//   0x10  .. the names, each UCS-2 ended by a zero unit; 8 zero bytes follow the last
//
// The list is read once, at construction, with a capacity of 1024 bytes; every walk over
// it stays within the bytes read (a name running past them ends there, names beyond them
// are empty). A save rebuilds the list in place, writes it, and answers from it afterwards.
class NameListProfileStore final : public ProfileStore {
 public:
  static constexpr std::string_view kListVariable = "EzUserSetupNVSync";
  static constexpr std::uint32_t kListReadCapacity = 1024;
  static constexpr std::size_t kHeaderSize = 16;
  static constexpr std::size_t kListDataSize = kHeaderSize + 2048;
  // Header, and the 8 zero bytes behind the last name.
  static constexpr std::uint32_t kListOverhead = 24;
  static constexpr std::uint32_t kWrittenCount = 3;

  // Reads the list variable; every slot flag starts at 1.
  NameListProfileStore(firmware::VariableService& variableService,
                       const firmware::PlatformIdentity& platformIdentity);

  // Reads the variable named by the list entry; false without a list or for an index
  // outside the list.
  bool LoadProfile(int index, std::span<std::uint8_t> data, std::uint16_t& size) override;
  // A listed name gets its data written and the list stays as it is. Otherwise the entry at
  // `index` is replaced: its old variable is removed (an old variable that is not there, such
  // as the placeholder "Empty" of a slot beyond the list, is no failure), the new one
  // written, the list rebuilt and written. kSaveFailed at the first write that fails (earlier
  // writes stay done), and before any write for an index outside 0..2 when no entry holds
  // the name, or when the rebuilt list would be larger than the store reads back
  // (kListReadCapacity).
  std::int16_t SaveProfile(int index, std::span<const std::uint8_t> nameAndData,
                           std::uint16_t size) override;
  // The list entry (possibly the empty text); "Empty" without a list or beyond it, which
  // also clears the slot's flag.
  Ucs2String GetProfileName(int index) override;
  // Rebuilds the list with entry `index` replaced by `name`. The list keeps the entries it
  // held and grows to reach `index` when that lies beyond it, the entries between holding
  // the empty name; sets the count to 3 and the total size, and hands the total out. False,
  // with nothing changed, when the rebuilt list would be larger than kListReadCapacity.
  bool UpdateNameList(int index, Ucs2String name, std::uint32_t& total) override;

  // --- Fields, in order, after the base's --------------------------------------------------
  bool listLoaded = false;
  std::array<std::uint8_t, kListDataSize> listData{};
  std::array<Ucs2String, kSlotCount> cachedNames;

 private:
  // Entries the list holds: 0 without a list, at most 3.
  int Count() const;
  // Entries the list holds once `index` has been written into it.
  int Entries(int index) const;
  // Removes the variable of a list entry; true when it is gone (or never was).
  bool RemoveVariable(const Ucs2String& name);
  // The names of the list rebuilt with entry `index` replaced, and its total size; nullopt
  // when it would be larger than kListReadCapacity.
  struct Rebuilt {
    std::array<Ucs2String, kSlotCount> names;
    std::uint32_t total = kListOverhead;
  };
  std::optional<Rebuilt> Rebuild(int index, const Ucs2String& name);

  // Bytes of listData that hold the list: as read, then as rebuilt.
  std::size_t listSize = 0;
};

}  // namespace trevlo::toolkit::profiles

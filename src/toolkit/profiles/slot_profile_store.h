#pragma once

#include <array>

#include "base/dyn_string.h"
#include "toolkit/profiles/profile_store.h"

namespace trevlo::toolkit::profiles {

// The store of layout version 2: three numbered slots, each a name variable (the name in
// UCS-2 with its zero unit, written as exactly 40 bytes) and a data variable (the setup
// data), all under {8F132913-6907-4192-A227-6CBCD7A50E6C}:
//
//   slot 0  "PEL_USER_DEF_NAME00"  "PEL_USER_DEF00"
//   slot 1  "PEL_USER_DEF_NAME01"  "PEL_USER_DEF01"
//   slot 2  "PEL_USER_DEF_NAME02"  "PEL_USER_DEF02"
//
// The names are read once, at construction; a save writes the firmware at once and does
// not refresh them (a store made afterwards reads the new names).
class SlotProfileStore final : public ProfileStore {
 public:
  static const formats::Guid kSlotGuid;
  // Name variables are read with this capacity into a buffer with room for a zero unit
  // behind it, so that the text read is always terminated.
  static constexpr std::uint32_t kNameReadCapacity = 4069;
  static constexpr std::size_t kNameWriteSize = 40;

  // Sets up the variable names and reads the three name variables; a slot whose name
  // cannot be read is empty.
  SlotProfileStore(firmware::VariableService& variableService,
                   const firmware::PlatformIdentity& platformIdentity);

  // Reads the slot's data variable; the slot's name is not consulted.
  bool LoadProfile(int index, std::span<std::uint8_t> data, std::uint16_t& size) override;
  // A slot already named like the profile gets the data (its name is not rewritten);
  // otherwise slot `index` gets the name and the data. kSaveFailed for an index outside 0..2
  // when no slot holds the name. A name written before a failed data write stays written.
  std::int16_t SaveProfile(int index, std::span<const std::uint8_t> nameAndData,
                           std::uint16_t size) override;
  // The name read at construction, or "Empty"; sets the slot's flag accordingly.
  Ucs2String GetProfileName(int index) override;
  // This layout keeps no name list: always false, nothing changes.
  bool UpdateNameList(int index, Ucs2String name, std::uint32_t& total) override;

  // --- Fields, in order, after the base's --------------------------------------------------
  std::array<Ucs2String, kSlotCount> cachedNames;
  std::array<base::DynString, kSlotCount> nameVariables;
  std::array<base::DynString, kSlotCount> dataVariables;
};

}  // namespace trevlo::toolkit::profiles

#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/dyn_string.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "toolkit/profiles/profile_store.h"
#include "toolkit/profiles/ucs2_string.h"

namespace trevlo::toolkit::profiles {

// The entry to the setup profiles: reads the layout version from "PEL_USER_DEF_VER" (the
// little-endian 16-bit value of its first two bytes; 0 when it cannot be read), makes the
// matching store (SlotProfileStore for 2, NameListProfileStore otherwise) and forwards to
// it. Without a usable variable service it has no store, and every operation answers as
// for an empty board (false, -1, "Empty", true).
//
// A handle is made, used and dropped within one piece of work; each reads the variables
// afresh.
class ProfileStoreHandle {
 public:
  static constexpr std::uint16_t kSlotLayoutVersion = 2;
  // The version variable is read into a scratch area of this size.
  static constexpr std::uint32_t kVersionReadCapacity = ProfileStore::kVersionReadCapacity;

  ProfileStoreHandle(firmware::VariableService& variables,
                     const firmware::PlatformIdentity& identity);
  ProfileStoreHandle(const ProfileStoreHandle&) = delete;
  ProfileStoreHandle& operator=(const ProfileStoreHandle&) = delete;

  std::uint16_t ProfileVersion() const { return version; }
  ProfileStore* Store() { return store.get(); }

  bool BuildProfileRecord(const base::DynString& name, int index, std::span<std::uint8_t> record,
                          std::uint32_t& recordSize);
  std::int16_t SaveProfile(int index, std::span<const std::uint8_t> nameAndData,
                           std::uint16_t size);
  Ucs2String GetProfileName(int index);
  bool IsSlotEmpty(int index) const;

 private:
  std::uint16_t version = 0;
  std::unique_ptr<ProfileStore> store;
};

}  // namespace trevlo::toolkit::profiles

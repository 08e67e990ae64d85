/*
 * Chooses the store for the layout the firmware uses and forwards profile operations to it. The
 * constructor reads the version variable once and makes one store; afterwards the choice is fixed
 * for the handle's life. Each forwarding method checks for a missing store first, so callers need
 * no check of their own unless they use Store() directly.
 */
#include "toolkit/profiles/profile_store_handle.h"

#include <vector>

#include "formats/little_endian.h"
#include "toolkit/profiles/name_list_profile_store.h"
#include "toolkit/profiles/slot_profile_store.h"

namespace trevlo::toolkit::profiles {

ProfileStoreHandle::ProfileStoreHandle(firmware::VariableService& variables,
                                       const firmware::PlatformIdentity& identity) {
  // Returning here leaves `store` null and `version` 0, and no variable is read.
  if (variables.modeWord == firmware::VariableService::kUnusable)
    return;
  std::vector<std::uint8_t> scratch(kVersionReadCapacity);
  std::uint32_t attributes = 0;
  std::uint32_t size = kVersionReadCapacity;
  if (variables.GetVariable(ProfileStore::kVersionVariable, ProfileStore::kVersionGuid, &attributes,
                            size, scratch)) {
    // The scratch area starts zeroed, so one byte 02 gives 2. Both bytes count: 02 01 gives
    // 0x0102, which selects the name list.
    version = formats::LoadLe16(scratch, 0);
  }
  // A failed read leaves version at 0 and so also ends in the name-list store.
  if (version == kSlotLayoutVersion)
    store = std::make_unique<SlotProfileStore>(variables, identity);
  else
    store = std::make_unique<NameListProfileStore>(variables, identity);
}

bool ProfileStoreHandle::BuildProfileRecord(const base::DynString& name, int index,
                                            std::span<std::uint8_t> record,
                                            std::uint32_t& recordSize) {
  return store != nullptr && store->BuildProfileRecord(name, index, record, recordSize);
}

std::int16_t ProfileStoreHandle::SaveProfile(int index, std::span<const std::uint8_t> nameAndData,
                                             std::uint16_t size) {
  return store != nullptr ? store->SaveProfile(index, nameAndData, size)
                          : ProfileStore::kSaveFailed;
}

Ucs2String ProfileStoreHandle::GetProfileName(int index) {
  return store != nullptr ? store->GetProfileName(index) : Ucs2String(ProfileStore::kEmptyName);
}

// Without a store the answer is true, the opposite default to BuildProfileRecord's false.
bool ProfileStoreHandle::IsSlotEmpty(int index) const {
  return store == nullptr || store->IsSlotEmpty(index);
}

}  // namespace trevlo::toolkit::profiles

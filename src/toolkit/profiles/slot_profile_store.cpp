/*
 * Keeps each profile in a numbered pair of variables, one for the name and one for the setup data.
 * The constructor reads the names into a cache, and name lookups and saves work from that cache,
 * while setup data is read from the firmware on each load. SaveProfile first looks for the name in
 * the slots and uses the given index only when none matches.
 */
#include "toolkit/profiles/slot_profile_store.h"

#include <algorithm>
#include <vector>

namespace trevlo::toolkit::profiles {

namespace {

constexpr const char* kNameVariables[] = {"PEL_USER_DEF_NAME00", "PEL_USER_DEF_NAME01",
                                          "PEL_USER_DEF_NAME02"};
constexpr const char* kDataVariables[] = {"PEL_USER_DEF00", "PEL_USER_DEF01", "PEL_USER_DEF02"};

// The capacity, rounded up to whole units, and one zero unit behind it.
constexpr std::size_t kNameBufferSize = (SlotProfileStore::kNameReadCapacity + 1) / 2 * 2 + 2;

}  // namespace

const formats::Guid SlotProfileStore::kSlotGuid =
    *formats::Guid::Parse("{8F132913-6907-4192-A227-6CBCD7A50E6C}");

SlotProfileStore::SlotProfileStore(firmware::VariableService& variableService,
                                   const firmware::PlatformIdentity& platformIdentity)
    : ProfileStore(variableService, platformIdentity) {
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    nameVariables[i] = kNameVariables[i];
    dataVariables[i] = kDataVariables[i];
  }
  std::vector<std::uint8_t> buffer(kNameBufferSize);
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    // The buffer is shared by the slots; without clearing it, a short name could be followed by
    // the tail of the previous slot's longer one.
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    std::uint32_t size = 0;
    if (ReadVariable(nameVariables[i].View(), kSlotGuid, buffer, kNameReadCapacity, size)) {
      cachedNames[i] = Ucs2String::FromBytes(buffer);
      // Set on any successful read, even of an empty name; GetProfileName lowers the flag to 0 in
      // that case.
      slotFlags[i] = 1;
    } else {
      cachedNames[i] = Ucs2String("");
      slotFlags[i] = 0;
    }
  }
}

// Refreshes the slot's flag as a side effect, so a following IsSlotEmpty agrees with the name
// returned here.
Ucs2String SlotProfileStore::GetProfileName(int index) {
  if (!ValidIndex(index))
    return Ucs2String(kEmptyName);
  const auto slot = static_cast<std::size_t>(index);
  if (cachedNames[slot].Length() > 0) {
    slotFlags[slot] = 1;
    return cachedNames[slot];
  }
  slotFlags[slot] = 0;
  return Ucs2String(kEmptyName);
}

bool SlotProfileStore::LoadProfile(int index, std::span<std::uint8_t> data, std::uint16_t& size) {
  if (!ValidIndex(index) || data.size() < kSetupDataCapacity)
    return false;
  std::uint32_t read = 0;
  if (!ReadVariable(dataVariables[static_cast<std::size_t>(index)].View(), kSlotGuid, data,
                    kSetupDataCapacity, read)) {
    return false;
  }
  // The narrowing loses nothing, because ReadVariable returns at most kSetupDataCapacity, 2048.
  size = static_cast<std::uint16_t>(read);
  return true;
}

std::int16_t SlotProfileStore::SaveProfile(int index, std::span<const std::uint8_t> nameAndData,
                                           std::uint16_t size) {
  const auto request = ParseSaveRequest(nameAndData, size);
  if (!request)
    return kSaveFailed;
  // A matching name wins over `index`: saving a name cached in slot 2 with index 0 rewrites the
  // data of slot 2 and leaves slot 0 and the name variables alone.
  for (int i = 0; i < kSlotCount; ++i) {
    if (GetProfileName(i).Equals(request->name)) {
      return WriteVariable(dataVariables[static_cast<std::size_t>(i)].View(), kSlotGuid,
                           request->data)
                 ? kSaveOk
                 : kSaveFailed;
    }
  }
  // Only slots 0 to 2 have variables.
  if (!ValidIndex(index))
    return kSaveFailed;
  const auto slot = static_cast<std::size_t>(index);
  std::vector<std::uint8_t> nameBytes = request->name.Bytes();
  // Checked before the first write, so a name that is too long changes nothing in the firmware.
  if (nameBytes.size() > kNameWriteSize)
    return kSaveFailed;
  // Pads with zeros so that the name variable is written at the same size whatever the name's
  // length.
  nameBytes.resize(kNameWriteSize, 0);
  // The name is written before the data; if the data write then fails, the new name stays in the
  // firmware although the result is kSaveFailed.
  if (!WriteVariable(nameVariables[slot].View(), kSlotGuid, nameBytes))
    return kSaveFailed;
  if (!WriteVariable(dataVariables[slot].View(), kSlotGuid, request->data))
    return kSaveFailed;
  return kSaveOk;
}

// This layout has no list to update, so the call is refused and the total is left untouched.
bool SlotProfileStore::UpdateNameList(int, Ucs2String, std::uint32_t&) {
  return false;
}

}  // namespace trevlo::toolkit::profiles

#include "toolkit/profiles/name_list_profile_store.h"

#include <algorithm>

#include "formats/little_endian.h"

namespace trevlo::toolkit::profiles {

namespace {

constexpr std::size_t kCountOffset = 0x00;
constexpr std::size_t kTotalOffset = 0x08;

}  // namespace

NameListProfileStore::NameListProfileStore(firmware::VariableService& variableService,
                                           const firmware::PlatformIdentity& platformIdentity)
    : ProfileStore(variableService, platformIdentity) {
  std::uint32_t size = 0;
  listLoaded = ReadVariable(kListVariable, kVersionGuid, listData, kListReadCapacity, size);
  listSize = listLoaded ? size : 0;
  slotFlags.fill(1);
}

int NameListProfileStore::Count() const {
  if (!listLoaded)
    return 0;
  return static_cast<int>(std::min<std::uint32_t>(formats::LoadLe32(listData, kCountOffset),
                                                  static_cast<std::uint32_t>(kSlotCount)));
}

Ucs2String NameListProfileStore::GetProfileName(int index) {
  if (listLoaded && index >= 0 && index < Count()) {
    const std::span<const std::uint8_t> list(listData.data(), listSize);
    std::size_t offset = kHeaderSize;
    for (int i = 0; i < index && offset < listSize; ++i)
      offset += static_cast<std::size_t>(Ucs2String::FromBytes(list.subspan(offset)).ByteSize());
    if (offset >= listSize)
      return Ucs2String("");
    return Ucs2String::FromBytes(list.subspan(offset));
  }
  if (ValidIndex(index))
    slotFlags[static_cast<std::size_t>(index)] = 0;
  return Ucs2String(kEmptyName);
}

bool NameListProfileStore::LoadProfile(int index, std::span<std::uint8_t> data,
                                       std::uint16_t& size) {
  if (!listLoaded || index < 0 || index >= Count() || data.size() < kSetupDataCapacity)
    return false;
  std::uint32_t read = 0;
  if (!ReadVariable(GetProfileName(index).NarrowText(), kVersionGuid, data, kSetupDataCapacity,
                    read)) {
    return false;
  }
  size = static_cast<std::uint16_t>(read);
  return true;
}

std::int16_t NameListProfileStore::SaveProfile(int index, std::span<const std::uint8_t> nameAndData,
                                               std::uint16_t size) {
  const auto request = ParseSaveRequest(nameAndData, size);
  if (!request)
    return kSaveFailed;
  for (int i = 0; i < Count(); ++i) {
    if (GetProfileName(i).Equals(request->name))
      return WriteVariable(request->narrowName, kVersionGuid, request->data) ? kSaveOk
                                                                             : kSaveFailed;
  }
  // Only slots 0 to 2 exist, and the rebuilt list must be one the store can read back:
  // both are settled before anything is written.
  if (!ValidIndex(index) || !Rebuild(index, request->name))
    return kSaveFailed;

  const Ucs2String old = GetProfileName(index);
  if (old.NotEquals(request->name) && !RemoveVariable(old))
    return kSaveFailed;
  if (!WriteVariable(request->narrowName, kVersionGuid, request->data))
    return kSaveFailed;
  std::uint32_t total = 0;
  if (!UpdateNameList(index, request->name, total))
    return kSaveFailed;
  return WriteVariable(kListVariable, kVersionGuid, std::span(listData).first(total)) ? kSaveOk
                                                                                      : kSaveFailed;
}

bool NameListProfileStore::RemoveVariable(const Ucs2String& name) {
  // An empty entry names no variable (the firmware takes no empty name).
  if (name.Length() <= 0)
    return true;
  const std::string narrow = name.NarrowText();
  if (WriteVariable(narrow, kVersionGuid, {}))
    return true;
  // A removal that finds no variable leaves what the save wants: the placeholder "Empty" of
  // a slot beyond the list names a variable that normally does not exist. The SMI handler
  // does not say why it failed, so a read asks whether the variable is there.
  using Outcome = firmware::VariableService::Outcome;
  const Outcome outcome = variables.LastOutcome();
  if (outcome == Outcome::kNotFound)
    return true;
  return outcome == Outcome::kFailed && VariableAbsent(narrow, kVersionGuid);
}

int NameListProfileStore::Entries(int index) const {
  return ValidIndex(index) ? std::max(Count(), index + 1) : Count();
}

std::optional<NameListProfileStore::Rebuilt> NameListProfileStore::Rebuild(int index,
                                                                           const Ucs2String& name) {
  Rebuilt rebuilt;
  const int count = Count();
  for (int i = 0; i < Entries(index); ++i) {
    Ucs2String& entry = rebuilt.names[static_cast<std::size_t>(i)];
    if (i == index)
      entry = name;
    else
      entry = i < count ? GetProfileName(i) : Ucs2String("");
    rebuilt.total += static_cast<std::uint32_t>(entry.ByteSize());
  }
  // A list larger than the store reads back would lose every name at the next read; the
  // limit also keeps the rebuild well within listData.
  if (rebuilt.total > kListReadCapacity)
    return std::nullopt;
  return rebuilt;
}

bool NameListProfileStore::UpdateNameList(int index, Ucs2String name, std::uint32_t& total) {
  const int entries = Entries(index);
  std::optional<Rebuilt> rebuilt = Rebuild(index, name);
  if (!rebuilt)
    return false;
  std::fill(listData.begin() + kHeaderSize, listData.end(), std::uint8_t{0});
  std::size_t offset = kHeaderSize;
  for (int i = 0; i < entries; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    cachedNames[slot] = rebuilt->names[slot];
    const std::vector<std::uint8_t> bytes = cachedNames[slot].Bytes();
    std::copy(bytes.begin(), bytes.end(), listData.begin() + static_cast<std::ptrdiff_t>(offset));
    offset += bytes.size();
  }
  formats::StoreLe32(listData, kCountOffset, kWrittenCount);
  formats::StoreLe32(listData, kTotalOffset, rebuilt->total);
  listSize = rebuilt->total;
  listLoaded = true;
  total = rebuilt->total;
  return true;
}

}  // namespace trevlo::toolkit::profiles

/*
 * Holds what both variable layouts share: building an exchange record, taking a save request
 * apart, and the reads and writes that go through the one variable service. BuildProfileRecord
 * gets its setup data from the derived store's LoadProfile and its texts from the platform
 * identity. The slot flags and profileVersion are shared state: derived stores set the flags,
 * while the version stays 0 until ReadProfileVersion runs.
 */
#include "toolkit/profiles/profile_store.h"

#include <algorithm>

#include "formats/little_endian.h"
#include "toolkit/profiles/profile_record.h"

namespace trevlo::toolkit::profiles {

const formats::Guid ProfileStore::kVersionGuid =
    *formats::Guid::Parse("{EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}");

ProfileStore::ProfileStore(firmware::VariableService& variableService,
                           const firmware::PlatformIdentity& platformIdentity)
    : variables(variableService), identity(platformIdentity) {}

std::uint16_t ProfileStore::ReadProfileVersion() {
  // Read as the handle reads it, so that a record carries the version the handle chose the
  // layout by: the variable may hold the version in one byte or in two (02 00), and a
  // one-byte buffer would take the two-byte form for no version at all.
  std::array<std::uint8_t, kVersionReadCapacity> value{};
  std::uint32_t size = 0;
  profileVersion = 0;
  // The buffer starts zeroed, so a variable holding the single byte 02 loads as 2, just like 02
  // 00.
  if (ReadVariable(kVersionVariable, kVersionGuid, value, kVersionReadCapacity, size))
    profileVersion = formats::LoadLe16(value, 0);
  return profileVersion;
}

bool ProfileStore::BuildProfileRecord(const base::DynString& name, int index,
                                      std::span<std::uint8_t> record, std::uint32_t& recordSize) {
  if (record.size() < ProfileRecord::kSize)
    return false;
  record = record.first(ProfileRecord::kSize);
  // Clearing comes before the name and load checks, so a failure there leaves no earlier contents
  // in the caller's record.
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  const std::string_view nameText = name.View();
  if (nameText.size() > ProfileRecord::kMaxProfileNameLength)
    return false;

  ProfileRecord built;
  std::uint16_t dataSize = 0;
  // The data goes into a local record and reaches the caller's bytes only after everything has
  // succeeded. SetupData is exactly as large as LoadProfile requires.
  if (!LoadProfile(index, built.SetupData, dataSize))
    return false;
  ProfileRecord::SetField(built.ProfileName, nameText);
  ProfileRecord::SetField(built.ModelName, identity.rawModelName.View());
  ProfileRecord::SetField(built.VersionText, identity.versionText.View());
  ProfileRecord::SetField(built.DateText, identity.dateText.View());
  // Keeps the low byte only: version 0x0102 is stored as 02. It is 0 unless ReadProfileVersion has
  // been called on this store beforehand.
  built.ProfileVersion = static_cast<std::uint8_t>(profileVersion);
  built.DataSize = dataSize;
  // Must follow the last field assignment, since a later change to any field would unbalance the
  // sum.
  built.FixCheckSum();
  const auto bytes = built.Encode();
  std::copy(bytes.begin(), bytes.end(), record.begin());
  recordSize = ProfileRecord::kSize;
  return true;
}

// Answers from the flag alone without reading a variable; a derived store's GetProfileName may
// change that flag.
bool ProfileStore::IsSlotEmpty(int index) const {
  return !ValidIndex(index) || slotFlags[static_cast<std::size_t>(index)] != 1;
}

std::uint8_t ProfileStore::ProfileChecksum(std::span<const std::uint8_t> bytes) {
  return ProfileRecord::Checksum(bytes);
}

std::optional<ProfileStore::SaveRequest> ProfileStore::ParseSaveRequest(
    std::span<const std::uint8_t> nameAndData, std::uint16_t size) {
  constexpr std::size_t field = ProfileRecord::kProfileNameSize;
  // With 2048 bytes of data the argument needs at least 16 + 2048 = 2064 bytes; bytes beyond that
  // are ignored.
  if (nameAndData.size() < field + size)
    return std::nullopt;
  const auto nameField = nameAndData.first(field);
  const auto end = std::find(nameField.begin(), nameField.end(), std::uint8_t{0});
  if (end == nameField.end())
    return std::nullopt;
  SaveRequest request;
  // A zero in the first byte is accepted and gives an empty name.
  request.narrowName.assign(nameField.begin(), end);
  request.name = Ucs2String(std::string_view(request.narrowName));
  // A view into the caller's bytes, not a copy, so the request must not outlive `nameAndData`.
  request.data = nameAndData.subspan(field, size);
  return request;
}

bool ProfileStore::ReadVariable(std::string_view name, const formats::Guid& guid,
                                std::span<std::uint8_t> buffer, std::uint32_t capacity,
                                std::uint32_t& size) {
  std::uint32_t attributes = 0;
  // Offers the smaller of capacity and buffer, so a capacity larger than the buffer cannot cause a
  // write past its end.
  std::uint32_t dataSize =
      std::min<std::uint32_t>(capacity, static_cast<std::uint32_t>(buffer.size()));
  const std::uint32_t offered = dataSize;
  if (!variables.GetVariable(name, guid, &attributes, dataSize, buffer))
    return false;
  // A handler that reports more than it was offered cannot have written it.
  size = std::min(dataSize, offered);
  return true;
}

bool ProfileStore::VariableAbsent(std::string_view name, const formats::Guid& guid) {
  using Outcome = firmware::VariableService::Outcome;
  std::uint32_t attributes = 0;
  std::uint32_t size = 0;
  // Offering zero bytes makes this a probe: success already proves the variable exists, and
  // otherwise the outcome of this very call must be examined before another call replaces it.
  if (variables.GetVariable(name, guid, &attributes, size, {}))
    return false;
  const Outcome outcome = variables.LastOutcome();
  return outcome == Outcome::kNotFound ||
         (outcome == Outcome::kFailed && variables.LastReportedSize() == 0);
}

bool ProfileStore::WriteVariable(std::string_view name, const formats::Guid& guid,
                                 std::span<const std::uint8_t> data) {
  const std::uint32_t attributes = kWriteAttributes;
  return variables.SetVariable(name, guid, &attributes, static_cast<std::uint32_t>(data.size()),
                               data);
}

}  // namespace trevlo::toolkit::profiles

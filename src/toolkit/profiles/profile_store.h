#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/dyn_string.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "formats/guid.h"
#include "toolkit/profiles/ucs2_string.h"

namespace trevlo::toolkit::profiles {

// Up to three user-defined firmware setup profiles (saved sets of setup data, each with a
// name) that the firmware keeps in UEFI variables, in one of two layouts told apart by the
// version variable "PEL_USER_DEF_VER": version 2 keeps three numbered slots
// (SlotProfileStore), every other version, or none, a name list and one variable per
// profile (NameListProfileStore). ProfileStoreHandle reads the version and makes the store.
//
// A store reads its variables afresh when it is made and writes them at once when it saves;
// nothing is cached between stores. It goes through the program's one VariableService and
// takes the board's texts from the program's PlatformIdentity. Everything read back from a
// variable is taken as untrusted: every walk over it stays within the bytes actually read.
// Results are values (false, -1, "Empty"); nothing is printed.
class ProfileStore {
 public:
  static constexpr int kSlotCount = 3;
  // SaveProfile's results.
  static constexpr std::int16_t kSaveOk = 10;
  static constexpr std::int16_t kSaveFailed = -1;
  // Non-volatile, boot-service and runtime access: every write of the stores.
  static constexpr std::uint32_t kWriteAttributes = 7;
  // Setup data is read into at most this many bytes.
  static constexpr std::uint32_t kSetupDataCapacity = 2048;
  // What GetProfileName gives for a slot without a profile.
  static constexpr const char* kEmptyName = "Empty";

  static constexpr std::string_view kVersionVariable = "PEL_USER_DEF_VER";
  // The version variable is read into this many bytes.
  static constexpr std::uint32_t kVersionReadCapacity = 2048;
  // {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}, also the name-list layout's GUID.
  static const formats::Guid kVersionGuid;

  ProfileStore(firmware::VariableService& variableService,
               const firmware::PlatformIdentity& platformIdentity);
  virtual ~ProfileStore() = default;
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  // Reads the slot's setup data into `data` (at least kSetupDataCapacity bytes) and its size
  // into `size`; false, with `size` unchanged, when the index is outside 0..2 or the read
  // fails.
  virtual bool LoadProfile(int index, std::span<std::uint8_t> data, std::uint16_t& size) = 0;
  // Saves a profile. `nameAndData` is the part of a ProfileRecord from its name field on: a
  // 16-byte field holding the name and its zero byte, then `size` bytes of setup data.
  // kSaveOk, or kSaveFailed when the argument is malformed or a write fails.
  virtual std::int16_t SaveProfile(int index, std::span<const std::uint8_t> nameAndData,
                                   std::uint16_t size) = 0;
  // The slot's profile name; "Empty" for a slot without a profile.
  virtual Ucs2String GetProfileName(int index) = 0;
  // Puts `name` into the name list at `index` and hands out the list's new size in bytes;
  // false when the layout keeps no list (or the list cannot take it).
  virtual bool UpdateNameList(int index, Ucs2String name, std::uint32_t& total) = 0;

  // Reads "PEL_USER_DEF_VER" into profileVersion (cleared first) and returns it: the
  // little-endian value of its first two bytes (a one-byte variable gives that byte), as the
  // handle reads it; 0 when the read fails.
  std::uint16_t ReadProfileVersion();
  // Builds the 2128-byte ProfileRecord of the slot's profile in `record` (at least that
  // large) under `name`, and sets `recordSize` to 2128. False, with the record all zero and
  // `recordSize` untouched, when the name is longer than 15 characters or the setup data
  // cannot be loaded; false without touching anything when `record` is too small.
  bool BuildProfileRecord(const base::DynString& name, int index, std::span<std::uint8_t> record,
                          std::uint32_t& recordSize);
  // True when the index is outside 0..2 or the slot's flag is not 1.
  bool IsSlotEmpty(int index) const;
  // 0 minus the 8-bit sum of the bytes.
  static std::uint8_t ProfileChecksum(std::span<const std::uint8_t> bytes);

  // --- Fields, in order -------------------------------------------------------------------
  // The layout version; only its low byte goes into a record. 0 until ReadProfileVersion.
  std::uint16_t profileVersion = 0;
  // Per slot: 1 when it holds a profile, 0 otherwise (each layout sets them).
  std::array<std::uint16_t, kSlotCount> slotFlags{};

 protected:
  // A save request taken apart: the name (from a terminated name field) and the data.
  struct SaveRequest {
    Ucs2String name;
    std::string narrowName;
    std::span<const std::uint8_t> data;
  };
  // nullopt when the argument is shorter than the name field and the data, or the name
  // field holds no zero byte.
  static std::optional<SaveRequest> ParseSaveRequest(std::span<const std::uint8_t> nameAndData,
                                                     std::uint16_t size);
  static bool ValidIndex(int index) { return index >= 0 && index < kSlotCount; }

  // GetVariable with `capacity` bytes (at most buffer.size()) offered; on success `size`
  // holds what was read, never more than the capacity.
  bool ReadVariable(std::string_view name, const formats::Guid& guid,
                    std::span<std::uint8_t> buffer, std::uint32_t capacity, std::uint32_t& size);
  // True when the firmware holds no such variable: it says so, or (through the SMI, whose
  // handler does not say why a call failed) a read that offers no room reports no size,
  // where a variable that is there reports the size it needs.
  bool VariableAbsent(std::string_view name, const formats::Guid& guid);
  // SetVariable with kWriteAttributes; empty data removes the variable.
  bool WriteVariable(std::string_view name, const formats::Guid& guid,
                     std::span<const std::uint8_t> data);

  firmware::VariableService& variables;
  const firmware::PlatformIdentity& identity;
};

}  // namespace trevlo::toolkit::profiles

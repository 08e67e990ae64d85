#include "firmware/platform_identity.h"

#include <array>
#include <optional>

#include "formats/identity_model_name.h"
#include "formats/identity_record_search.h"
#include "formats/pci_config_header.h"

namespace trevlo::firmware {

namespace {

// Held as long so that the assertions see the configured value before it is narrowed to 16 bits; a
// larger one would otherwise be cut silently.
constexpr long kBoardVendorSetting = TREVLO_BOARD_VENDOR_ID;
static_assert(kBoardVendorSetting >= 0 && kBoardVendorSetting <= 0xFFFF,
              "TREVLO_BOARD_VENDOR_ID must be a 16-bit PCI vendor identifier");
// An absent function reads all ones, so 0xFFFF would make every board pass.
static_assert(kBoardVendorSetting != 0xFFFF,
              "TREVLO_BOARD_VENDOR_ID must not be 0xFFFF, the value of an absent function");

constexpr std::uint16_t kVendorIdRegister = formats::PciConfigHeader::kVendorId;
constexpr std::uint16_t kHeaderTypeRegister = formats::PciConfigHeader::kHeaderType;
constexpr std::uint16_t kSubsystemVendorRegister = formats::PciConfigHeader::kSubsystemVendorId;
constexpr std::uint8_t kMultiFunctionBit = formats::PciConfigHeader::kMultiFunction;
constexpr std::uint32_t kNoFunction = 0xFFFFFFFF;
constexpr unsigned kBusCount = 256;
constexpr unsigned kDeviceCount = 32;
constexpr unsigned kFunctionCount = 8;

}  // namespace

const std::uint16_t PlatformIdentity::BoardVendorId =
    static_cast<std::uint16_t>(kBoardVendorSetting);

PlatformIdentity::PlatformIdentity(hw::HardwareAccess& hardwareAccess) : hardware(hardwareAccess) {
  boardMatches = CheckBoard();
  if (!boardMatches) {
    return;
  }
  recordFound = LocateRecord(record);
  if (!recordFound) {
    return;
  }
  rawModelName =
      base::DynString(record.ModelName.data(), static_cast<int>(record.ModelName.size())).Trim();
  modelName = formats::StripTrailingDots(rawModelName);
  // Formatted texts, as the rest of the identity's texts are (their length is the format
  // buffer's).
  versionText = base::DynString::Format("%s", record.VersionText().c_str());
  dateText = base::DynString::Format("%s", record.DateText().c_str());
  minMajorVersion = record.MinMajorVersion;
  minMinorVersion = record.MinMinorVersion;
}

// One matching function anywhere is enough, and the scan stops there. Without a match it probes
// function 0 of all 256 * 32 = 8192 bus and device pairs.
bool PlatformIdentity::CheckBoard() {
  for (unsigned bus = 0; bus < kBusCount; ++bus) {
    for (unsigned device = 0; device < kDeviceCount; ++device) {
      const hw::Bus b{static_cast<std::uint8_t>(bus)};
      const hw::Device d{static_cast<std::uint8_t>(device)};
      // PCI requires a device to implement function 0, so its absence rules out the other seven.
      if (hardware.PciReadDword(b, d, hw::Function{0}, kVendorIdRegister) == kNoFunction) {
        continue;
      }
      // A single-function device may answer at other function numbers as well, so those are read
      // only when function 0 sets the multi-function bit.
      const bool multiFunction = (hardware.PciReadByte(b, d, hw::Function{0}, kHeaderTypeRegister) &
                                  kMultiFunctionBit) != 0;
      const unsigned functions = multiFunction ? kFunctionCount : 1;
      // Functions 1..7 are read without a presence test: an absent one reads 0xFFFF.
      for (unsigned function = 0; function < functions; ++function) {
        const hw::Function f{static_cast<std::uint8_t>(function)};
        if (hardware.PciReadWord(b, d, f, kSubsystemVendorRegister) == BoardVendorId) {
          return true;
        }
      }
    }
  }
  return false;
}

bool PlatformIdentity::LocateRecord(formats::IdentityRecord& destination) {
  const std::string_view signature = formats::IdentityRecord::kSignature;
  const std::span<const std::uint8_t> pattern(
      reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size());
  // Each attempt scans from the start again and passes over one more occurrence.
  const formats::FindSignatureOccurrence find =
      [&](std::uint16_t skip) -> std::optional<std::uint32_t> {
    const std::uint32_t address =
        hardware.MemSearch(kRecordSearchStart, kRecordSearchLength, hw::Skip{skip}, pattern);
    // Turns the not-found value into an empty optional, so that it cannot be taken for a record
    // address.
    if (address == hw::HardwareAccess::NotFoundAddress)
      return std::nullopt;
    return address;
  };
  const formats::ReadRecordBytes read =
      [&](std::uint32_t address, std::span<std::uint8_t, formats::IdentityRecord::kSize> bytes) {
        hardware.MemReadBlock(address, bytes);
      };
  // The callbacks capture locals by reference, so they must not be kept beyond this call.
  return formats::LocateIdentityRecord(find, read, &destination).has_value();
}

bool PlatformIdentity::RecordChecksumOk(
    std::span<const std::uint8_t, formats::IdentityRecord::kSize> bytes) {
  return formats::IdentityRecord::CheckSumOk(bytes);
}

}  // namespace trevlo::firmware

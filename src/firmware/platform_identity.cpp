#include "firmware/platform_identity.h"

#include <array>
#include <optional>

#include "formats/identity_record_search.h"
#include "formats/pci_config_header.h"

namespace trevlo::firmware {

namespace {

constexpr long BoardVendorSetting = TREVLO_BOARD_VENDOR_ID;
static_assert(BoardVendorSetting >= 0 && BoardVendorSetting <= 0xFFFF,
              "TREVLO_BOARD_VENDOR_ID must be a 16-bit PCI vendor identifier");
// An absent function reads all ones, so 0xFFFF would make every board pass.
static_assert(BoardVendorSetting != 0xFFFF,
              "TREVLO_BOARD_VENDOR_ID must not be 0xFFFF, the value of an absent function");

constexpr std::uint16_t VendorIdRegister = formats::PciConfigHeader::kVendorId;
constexpr std::uint16_t HeaderTypeRegister = formats::PciConfigHeader::kHeaderType;
constexpr std::uint16_t SubsystemVendorRegister = formats::PciConfigHeader::kSubsystemVendorId;
constexpr std::uint8_t MultiFunctionBit = formats::PciConfigHeader::kMultiFunction;
constexpr std::uint32_t NoFunction = 0xFFFFFFFF;
constexpr unsigned BusCount = 256;
constexpr unsigned DeviceCount = 32;
constexpr unsigned FunctionCount = 8;

}  // namespace

const std::uint16_t PlatformIdentity::BoardVendorId =
    static_cast<std::uint16_t>(BoardVendorSetting);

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
  modelName = StripTrailingDots(rawModelName);
  // Formatted texts, as the rest of the identity's texts are (their length is the format
  // buffer's).
  versionText = base::DynString::Format("%s", record.VersionText().c_str());
  dateText = base::DynString::Format("%s", record.DateText().c_str());
  minMajorVersion = record.MinMajorVersion;
  minMinorVersion = record.MinMinorVersion;
}

bool PlatformIdentity::CheckBoard() {
  for (unsigned bus = 0; bus < BusCount; ++bus) {
    for (unsigned device = 0; device < DeviceCount; ++device) {
      const hw::Bus b{static_cast<std::uint8_t>(bus)};
      const hw::Device d{static_cast<std::uint8_t>(device)};
      if (hardware.PciReadDword(b, d, hw::Function{0}, VendorIdRegister) == NoFunction) {
        continue;
      }
      const bool multiFunction =
          (hardware.PciReadByte(b, d, hw::Function{0}, HeaderTypeRegister) & MultiFunctionBit) != 0;
      const unsigned functions = multiFunction ? FunctionCount : 1;
      // Functions 1..7 are read without a presence test: an absent one reads 0xFFFF.
      for (unsigned function = 0; function < functions; ++function) {
        const hw::Function f{static_cast<std::uint8_t>(function)};
        if (hardware.PciReadWord(b, d, f, SubsystemVendorRegister) == BoardVendorId) {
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
        hardware.MemSearch(RecordSearchStart, RecordSearchLength, hw::Skip{skip}, pattern);
    if (address == hw::HardwareAccess::NotFoundAddress)
      return std::nullopt;
    return address;
  };
  const formats::ReadRecordBytes read =
      [&](std::uint32_t address, std::span<std::uint8_t, formats::IdentityRecord::kSize> bytes) {
        hardware.MemReadBlock(address, bytes);
      };
  return formats::LocateIdentityRecord(find, read, &destination).has_value();
}

bool PlatformIdentity::RecordChecksumOk(
    std::span<const std::uint8_t, formats::IdentityRecord::kSize> bytes) {
  return formats::IdentityRecord::CheckSumOk(bytes);
}

base::DynString PlatformIdentity::StripTrailingDots(base::DynString text) {
  if (text.IsEmpty()) {
    return text;
  }
  while (text.Length() != 0 && text.CharAt(text.Length()) == '.') {
    text.Delete(text.Length(), 1);
  }
  return text;
}

}  // namespace trevlo::firmware

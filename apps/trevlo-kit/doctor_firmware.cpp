#include "doctor_firmware.h"

#include <array>
#include <string>

#include "firmware/acpi_tables.h"
#include "firmware/variable_service.h"
#include "formats/capsule_result.h"
#include "formats/flash_request.h"
#include "formats/little_endian.h"
#include "hw/hardware_access.h"

namespace trevlo::kit {

namespace {

// EFI status names by the code in CommandStatus bits 8 to 15.
std::string StatusName(std::uint32_t commandStatus) {
  const std::uint32_t code = (commandStatus >> 8) & 0xFF;
  return formats::CapsuleResult::StatusName(code == 0 ? 0 : 0x8000000000000000ull | code);
}

}  // namespace

host::FirmwareFindings FindFirmware(platform::Platform& platform, bool askHandler) {
  host::FirmwareFindings findings;
  // Read only, and none of the set-up's discovery: what the variable service's construction
  // reads and nothing more.
  hw::HardwareAccess hardware(platform, hw::HardwareAccess::SetUp::kReadOnly,
                              hw::SetUpParts{false, false});
  {
    firmware::AcpiTables tables(hardware);
    if (!tables.RsdpFound) {
      findings.smiPortProblem = "the run finds no RSDP, so no FADT";
      return findings;
    }
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    for (std::int16_t i = 0; tables.GetEntry(i, address, length); ++i) {
      std::array<std::uint8_t, 4> signature{};
      hardware.MemReadBlock(address, signature);
      host::FirmwareFindings::Table table;
      // As text: a byte that is no printable character (unreadable memory) shows as '?'.
      for (const std::uint8_t byte : signature)
        table.signature.push_back(byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?');
      table.address = address;
      table.length = length;
      table.readWhole = i == 1 || table.signature == "FACP";
      findings.tables.push_back(std::move(table));
    }
    findings.rsdp = findings.tables.front().address;
    findings.rsdpFromEfiTable =
        tables.rsdpSource == firmware::AcpiTables::RsdpSource::kFirmwareTable;
  }
  findings.smiPort = firmware::VariableService::ReadSmiCommandPort(hardware);
  if (!findings.smiPort) {
    findings.smiPortProblem =
        "the FADT the run finds names no SMI command port (or the walk "
        "finds no FADT)";
    return findings;
  }
  if (!askHandler)
    return findings;
  firmware::VariableService service(hardware, platform);
  std::array<std::uint8_t, 512> data{};
  std::uint32_t size = static_cast<std::uint32_t>(data.size());
  service.GetVariable(formats::FlashRequest::kVariableName, formats::FlashRequest::kVendorGuid,
                      nullptr, size, data);
  const auto& answer = service.LastSmiAnswer();
  if (!answer)
    return findings;  // no call could be made (no low memory): not asked
  findings.handlerStatus = answer->CommandStatus;
  findings.handler = answer->CommandStatus == firmware::VariableService::kGetVariableCode
                         ? host::FirmwareFindings::Handler::kNoAnswer
                         : host::FirmwareFindings::Handler::kAnswered;
  findings.handlerStatusName = StatusName(answer->CommandStatus);
  return findings;
}

}  // namespace trevlo::kit

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "firmware/acpi_tables.h"
#include "formats/guid.h"
#include "formats/variable_call_block.h"
#include "hw/hardware_access.h"
#include "platform/platform.h"

namespace trevlo::firmware {

// UEFI variables read and written through the firmware's SMI handler: each call lays a
// VariableCallBlock out in low memory beside the UCS-2 name and the data, loads EBX with the
// block's physical address and ESI with that of its CommandStatus, and writes the command
// byte (the function code's low byte, AL) to the SMI command port (DX) taken from the FADT.
// The port write returns after the handler has run; the status it left in the block
// decides the result.
//
// A board without an SMI command port (no RSDP, no FADT, a FADT too short to hold SMI_CMD,
// or SMI_CMD 0, which ACPI uses for "no SMM") gets a service that issues no SMI: every call
// is false and modeWord is kUnusable.
//
// When the platform offers a variable transport (the user chose another road to the
// variables), every call goes through it instead, with the same results; no ACPI tables are
// read and no SMI is issued.
//
// Names are 8-bit text up to their first NUL, each byte becoming one UCS-2 code unit; GUIDs
// are the 16-byte EFI_GUID layout. A call that cannot be made (a data size beyond the
// caller's buffer, low memory that cannot be had) is false without an SMI, and leaves the
// caller's locations alone.
class VariableService {
 public:
  static constexpr std::uint16_t kGetVariableCode = formats::VariableCallBlock::kGetVariable;
  static constexpr std::uint16_t kSetVariableCode = formats::VariableCallBlock::kSetVariable;
  // modeWord values.
  static constexpr std::uint16_t kUsable = 0;
  static constexpr std::uint16_t kUnusable = 1;

  // Builds an AcpiTables object, takes the low 16 bits of the FADT's SMI_CMD and destroys
  // the tables again; with a variable transport it only notes the transport.
  VariableService(hw::HardwareAccess& hardware, platform::Platform& platform);

  VariableService(const VariableService&) = delete;
  VariableService& operator=(const VariableService&) = delete;

  // Reads the variable into data. dataSize: in, the size offered to the handler (at most
  // data.size()); out, on success only, the size the handler reports. attributes, when not
  // null: in, copied into the block; out, on success, the variable's attributes. On
  // failure neither is changed. At most dataSize bytes of data are written, on success
  // only.
  bool GetVariable(std::string_view name, const formats::Guid& guid, std::uint32_t* attributes,
                   std::uint32_t& dataSize, std::span<std::uint8_t> data);
  // Writes dataSize bytes of data (at most data.size()) as the variable's value; a size of
  // 0 deletes it. Attributes, when not null, go into the block; without them the block's
  // Attributes is 0. Nothing is written back to the caller.
  bool SetVariable(std::string_view name, const formats::Guid& guid,
                   const std::uint32_t* attributes, std::uint32_t dataSize,
                   std::span<const std::uint8_t> data);
  // As SetVariable, with the name already in UCS-2: its code units up to the first zero
  // unit (or the span's end) go to the handler unchanged, followed by a zero unit. Through
  // a variable transport, which takes 8-bit names, a unit above 0xFF gives false.
  bool SetVariableWide(std::span<const std::uint16_t> name, const formats::Guid& guid,
                       const std::uint32_t* attributes, std::uint32_t dataSize,
                       std::span<const std::uint8_t> data);

  // The SMI command port as construction finds it: an AcpiTables object is built (bounded by
  // `maxTableLength`, the locator's own bound unless a caller lowers it), the low
  // 16 bits of the FADT's SMI_CMD are taken, and the tables are destroyed again. None
  // without an RSDP or a FADT, for a FADT too short to hold SMI_CMD, and for SMI_CMD 0.
  static std::optional<std::uint16_t> ReadSmiCommandPort(
      hw::HardwareAccess& hardware, std::uint32_t maxTableLength = AcpiTables::kMaxTableLength);

  // True when construction found an SMI command port.
  bool HasSmiCommandPort() const { return smiPortFound; }

  // How the last GetVariable, SetVariable or SetVariableWide ended, so that a caller can tell
  // a variable that is not there from one that could not be reached.
  enum class Outcome {
    kSucceeded,
    // The transport said the variable does not exist.
    kNotFound,
    // The SMI handler answered failure; it does not say why, so the variable may be absent.
    kFailed,
    // The transport answered a failure other than absence.
    kFailedOther,
    // No call was made: no SMI command port, a size beyond the caller's buffer, low memory
    // that could not be had, or a name the transport cannot carry.
    kNotMade,
  };
  Outcome LastOutcome() const { return lastOutcome; }
  // The size the last GetVariable's answer reported, on failure too: the DataSize the
  // handler left in the call block (through a transport, the size it reported). A handler
  // that finds the variable but no room for it writes the size it needs there; one that
  // does not find it leaves the size offered. The size offered when no answer came.
  std::uint32_t LastReportedSize() const { return lastReportedSize; }
  // The call block as the handler left it after the last call, when that call raised an
  // SMI: its CommandStatus is the handler's answer (still the function code when no handler
  // took the call), and after EFI_BUFFER_TOO_SMALL its DataSize the size the variable needs.
  const std::optional<formats::VariableCallBlock>& LastSmiAnswer() const { return lastSmiAnswer; }

  // --- Members, in order ------------------------------------------------------------------
  // kUsable, or kUnusable when no variable store can be reached (no SMI command port and no
  // transport); the toolkit's profile handle reads it.
  std::uint16_t modeWord = kUnusable;
  // The I/O port the SMI command byte goes to; 0 when none was found.
  std::uint16_t SmiCommandPort = 0;

 private:
  // One call through the SMI. nameBytes: the UCS-2 name with its terminating zero, as
  // bytes. For a read (kGetVariableCode) the data comes back into dataOut; for a write it
  // is taken from dataIn.
  bool InvokeVariableSmi(std::span<const std::uint8_t> nameBytes, const formats::Guid& guid,
                         std::uint32_t* attributes, std::uint32_t& dataSize,
                         std::span<const std::uint8_t> dataIn, std::span<std::uint8_t> dataOut,
                         std::uint16_t functionCode);
  bool TransportSet(std::string_view name, const formats::Guid& guid,
                    const std::uint32_t* attributes, std::uint32_t dataSize,
                    std::span<const std::uint8_t> data);

  platform::Processor& processor;
  platform::LowMemory& lowMemory;
  platform::VariableTransport* transport = nullptr;
  bool smiPortFound = false;
  Outcome lastOutcome = Outcome::kNotMade;
  std::uint32_t lastReportedSize = 0;
  std::optional<formats::VariableCallBlock> lastSmiAnswer;
};

}  // namespace trevlo::firmware

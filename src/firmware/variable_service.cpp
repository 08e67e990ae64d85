#include "firmware/variable_service.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/acpi_tables.h"
#include "formats/little_endian.h"
#include "formats/variable_call_block.h"

namespace trevlo::firmware {

namespace {

using formats::VariableCallBlock;
using platform::VariableTransport;

// The 8-bit name up to its first NUL.
std::string_view NameText(std::string_view name) {
  // Without a NUL, find gives npos and substr then keeps the whole name.
  return name.substr(0, name.find('\0'));
}

// The name as UCS-2 bytes with the terminating zero unit: each byte becomes the low half of
// a code unit with a zero high half.
std::vector<std::uint8_t> WidenName(std::string_view name) {
  // "Ab" becomes 41 00 62 00 00 00: two units and the terminator, (2 + 1) * 2 = 6 bytes.
  std::vector<std::uint8_t> bytes;
  bytes.reserve((name.size() + 1) * 2);
  for (const char c : name) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// The code units up to the first zero unit, as bytes, with the terminating zero unit.
std::vector<std::uint8_t> EncodeWideName(std::span<const std::uint16_t> name) {
  // Each unit is stored low byte first, so 0x0141 becomes 41 01. Units above 0xFF survive here,
  // unlike on the transport road.
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t unit : name) {
    if (unit == 0) {
      break;
    }
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

}  // namespace

VariableService::VariableService(hw::HardwareAccess& hardware, platform::Platform& platform)
    : processor(platform.processor()),
      lowMemory(platform.lowMemory()),
      transport(platform.variableTransport()) {
  // With a transport, smiPortFound stays false although the service is usable, so
  // HasSmiCommandPort does not tell whether variables can be reached; modeWord does.
  if (transport != nullptr) {
    modeWord = kUsable;
    return;
  }
  if (const std::optional<std::uint16_t> port = ReadSmiCommandPort(hardware)) {
    SmiCommandPort = *port;
    smiPortFound = true;
  }
  modeWord = smiPortFound ? kUsable : kUnusable;
}

std::optional<std::uint16_t> VariableService::ReadSmiCommandPort(hw::HardwareAccess& hardware,
                                                                 std::uint32_t maxTableLength) {
  AcpiTables tables(hardware, maxTableLength);
  if (!tables.RsdpFound) {
    return std::nullopt;
  }
  const std::optional<std::span<const std::uint8_t>> fadt = tables.FindTable("FACP");
  if (!fadt || fadt->size() < AcpiTables::kSmiCmdOffset + 4) {
    return std::nullopt;
  }
  const auto port =
      static_cast<std::uint16_t>(formats::LoadLe32(*fadt, AcpiTables::kSmiCmdOffset) & 0xFFFF);
  // ACPI leaves SMI_CMD 0 on a system without system management mode.
  if (port == 0) {
    return std::nullopt;
  }
  return port;
}

bool VariableService::GetVariable(std::string_view name, const formats::Guid& guid,
                                  std::uint32_t* attributes, std::uint32_t& dataSize,
                                  std::span<std::uint8_t> data) {
  // Set before any check, so each early return below already reports that no call was made, with
  // the offered size as the reported one.
  lastOutcome = Outcome::kNotMade;
  lastReportedSize = dataSize;
  lastSmiAnswer.reset();
  // This check must come before data.first(dataSize), whose behaviour is undefined for a count
  // beyond the span.
  if (dataSize > data.size()) {
    return false;
  }
  const std::string_view text = NameText(name);
  if (transport != nullptr) {
    std::uint32_t readAttributes = 0;
    std::uint32_t readSize = 0;
    const VariableTransport::Status status =
        transport->Get(text, guid.bytes, readAttributes, data.first(dataSize), readSize);
    // A too-small answer also carries a size, so it is kept for LastReportedSize. The call still
    // fails below with kFailedOther, and the caller's dataSize stays as it was.
    if (status == VariableTransport::Status::kSuccess ||
        status == VariableTransport::Status::kBufferTooSmall) {
      lastReportedSize = readSize;
    }
    if (status != VariableTransport::Status::kSuccess) {
      lastOutcome = status == VariableTransport::Status::kNotFound ? Outcome::kNotFound
                                                                   : Outcome::kFailedOther;
      return false;
    }
    lastOutcome = Outcome::kSucceeded;
    dataSize = readSize;
    if (attributes != nullptr) {
      *attributes = readAttributes;
    }
    return true;
  }
  // The widened name is a temporary that lives until this full expression ends, long enough for
  // the span the callee receives.
  return InvokeVariableSmi(WidenName(text), guid, attributes, dataSize, {}, data.first(dataSize),
                           kGetVariableCode);
}

bool VariableService::SetVariable(std::string_view name, const formats::Guid& guid,
                                  const std::uint32_t* attributes, std::uint32_t dataSize,
                                  std::span<const std::uint8_t> data) {
  // lastReportedSize is not reset here: it belongs to GetVariable and survives writes.
  lastOutcome = Outcome::kNotMade;
  lastSmiAnswer.reset();
  if (dataSize > data.size()) {
    return false;
  }
  const std::string_view text = NameText(name);
  if (transport != nullptr) {
    return TransportSet(text, guid, attributes, dataSize, data);
  }
  // The routine takes writable locations; these copies keep the caller's values as they are.
  std::uint32_t attributesCopy = attributes != nullptr ? *attributes : 0;
  std::uint32_t sizeCopy = dataSize;
  return InvokeVariableSmi(WidenName(text), guid, attributes != nullptr ? &attributesCopy : nullptr,
                           sizeCopy, data.first(dataSize), {}, kSetVariableCode);
}

bool VariableService::SetVariableWide(std::span<const std::uint16_t> name,
                                      const formats::Guid& guid, const std::uint32_t* attributes,
                                      std::uint32_t dataSize, std::span<const std::uint8_t> data) {
  lastOutcome = Outcome::kNotMade;
  lastSmiAnswer.reset();
  if (dataSize > data.size()) {
    return false;
  }
  if (transport != nullptr) {
    std::string text;
    for (const std::uint16_t unit : name) {
      if (unit == 0) {
        break;
      }
      // A unit that does not fit in 8 bits ends the call before the transport is reached, so the
      // outcome remains kNotMade.
      if (unit > 0xFF) {
        return false;
      }
      text.push_back(static_cast<char>(unit));
    }
    return TransportSet(text, guid, attributes, dataSize, data);
  }
  std::uint32_t attributesCopy = attributes != nullptr ? *attributes : 0;
  std::uint32_t sizeCopy = dataSize;
  return InvokeVariableSmi(EncodeWideName(name), guid,
                           attributes != nullptr ? &attributesCopy : nullptr, sizeCopy,
                           data.first(dataSize), {}, kSetVariableCode);
}

// Expects the caller to have checked dataSize against data. Null attributes reach the transport as
// 0, the same as an explicit 0.
bool VariableService::TransportSet(std::string_view name, const formats::Guid& guid,
                                   const std::uint32_t* attributes, std::uint32_t dataSize,
                                   std::span<const std::uint8_t> data) {
  const VariableTransport::Status status = transport->Set(
      name, guid.bytes, attributes != nullptr ? *attributes : 0, data.first(dataSize));
  lastOutcome = status == VariableTransport::Status::kSuccess    ? Outcome::kSucceeded
                : status == VariableTransport::Status::kNotFound ? Outcome::kNotFound
                                                                 : Outcome::kFailedOther;
  return status == VariableTransport::Status::kSuccess;
}

bool VariableService::InvokeVariableSmi(std::span<const std::uint8_t> nameBytes,
                                        const formats::Guid& guid, std::uint32_t* attributes,
                                        std::uint32_t& dataSize,
                                        std::span<const std::uint8_t> dataIn,
                                        std::span<std::uint8_t> dataOut,
                                        std::uint16_t functionCode) {
  // The low-memory allocator takes a 32-bit size, so a longer name would be cut by the cast below.
  // Returning here or after a failed allocation leaves the outcome at kNotMade, as the public
  // method set it.
  if (!smiPortFound || nameBytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }
  const bool read = functionCode == kGetVariableCode;
  // The block, the name and the data live in low memory for the call only; the handler
  // reaches them by their physical addresses.
  const std::unique_ptr<platform::LowBuffer> blockBuffer =
      lowMemory.Allocate(VariableCallBlock::kSize);
  const std::unique_ptr<platform::LowBuffer> nameBuffer =
      lowMemory.Allocate(static_cast<std::uint32_t>(nameBytes.size()));
  // No data, no data buffer: Data is then 0.
  const std::unique_ptr<platform::LowBuffer> dataBuffer =
      dataSize != 0 ? lowMemory.Allocate(dataSize) : nullptr;
  // A missing data buffer is an error only when data was asked for; with size 0 the null pointer
  // is expected. Buffers already obtained are released by their unique_ptrs.
  if (blockBuffer == nullptr || nameBuffer == nullptr || (dataSize != 0 && dataBuffer == nullptr)) {
    return false;
  }
  nameBuffer->Write(0, nameBytes);
  if (dataBuffer != nullptr && !read) {
    dataBuffer->Write(0, dataIn.first(dataSize));
  }

  VariableCallBlock block;
  block.VendorGuid = guid;
  block.VariableName = nameBuffer->PhysicalAddress();
  if (attributes != nullptr) {
    block.Attributes = *attributes;
  }
  block.DataSize = dataSize;
  block.Data = dataBuffer != nullptr ? dataBuffer->PhysicalAddress() : 0;
  // CommandStatus serves both ways: it carries the function code in and the handler's status out.
  block.CommandStatus = functionCode;
  block.BlockAddress = blockBuffer->PhysicalAddress();
  // The block must be complete in low memory before the trigger, since the handler sees this copy
  // and not the local object.
  blockBuffer->Write(0, block.Encode());

  platform::SmiTrigger trigger;
  trigger.port = SmiCommandPort;
  trigger.eax = functionCode;
  trigger.ebx = block.BlockAddress;
  trigger.esi = block.BlockAddress + VariableCallBlock::kCommandStatusOffset;
  processor.TriggerSmi(trigger);

  // The handler changes the low-memory copy, so the answer has to be read back from there; the
  // local block still holds the request.
  std::array<std::uint8_t, VariableCallBlock::kSize> answer{};
  blockBuffer->Read(0, answer);
  const VariableCallBlock result = VariableCallBlock::Decode(answer);
  // Taken before the success test, so that a read refused for lack of room still reports the size
  // the handler left.
  if (read) {
    lastReportedSize = result.DataSize;
  }
  lastSmiAnswer = result;
  if (!result.Succeeded()) {
    lastOutcome = Outcome::kFailed;
    return false;
  }
  lastOutcome = Outcome::kSucceeded;
  if (read) {
    if (dataBuffer != nullptr) {
      // The handler wrote the data into the low buffer; the caller gets what it reports,
      // never more than the buffer offered.
      dataBuffer->Read(0, dataOut.first(std::min(result.DataSize, dataSize)));
    }
    if (attributes != nullptr) {
      *attributes = result.Attributes;
    }
    // Assigned after the copy, which still needs the offered size as its limit: with 256 offered
    // and 6 reported, 6 bytes are copied and dataSize then becomes 6.
    dataSize = result.DataSize;
  }
  return true;
}

}  // namespace trevlo::firmware

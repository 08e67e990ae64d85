#include "firmware/capsule_result_reader.h"

#include <algorithm>

namespace trevlo::firmware {

namespace {

using formats::CapsuleResult;

// The size of "CapsuleNNNN" as CapsuleLast holds it; a little room above it for names of
// other firmware, which are refused by their content.
constexpr std::uint32_t kNameCapacity = 64;
// The EFI_NOT_FOUND status the handler writes into CommandStatus (bits 8 to 15).
constexpr std::uint32_t kNotFoundStatus = 0x0E00;

}  // namespace

LastCapsuleResult ReadLastCapsuleResult(const VariableReader& read) {
  LastCapsuleResult out;
  const VariableRead last =
      read(CapsuleResult::kLastName, CapsuleResult::kReportGuid, kNameCapacity);
  if (last.status == VariableRead::Status::kAbsent)
    return out;
  if (last.status == VariableRead::Status::kFailed) {
    out.status = LastCapsuleResult::Status::kFailed;
    out.problem = "CapsuleLast cannot be read: " + last.problem;
    return out;
  }
  const std::optional<std::string> name = CapsuleResult::NameFromData(last.data);
  if (!name || !CapsuleResult::EntryIndex(*name)) {
    out.status = LastCapsuleResult::Status::kDamaged;
    out.problem = "CapsuleLast (" + std::to_string(last.data.size()) +
                  " bytes) does not name a CapsuleNNNN variable";
    return out;
  }
  out.entryName = *name;
  const VariableRead entry =
      read(*name, CapsuleResult::kReportGuid, static_cast<std::uint32_t>(CapsuleResult::kMaxSize));
  if (entry.status != VariableRead::Status::kFound) {
    out.status = entry.status == VariableRead::Status::kAbsent ? LastCapsuleResult::Status::kDamaged
                                                               : LastCapsuleResult::Status::kFailed;
    out.problem = entry.status == VariableRead::Status::kAbsent
                      ? "CapsuleLast names " + *name + ", which does not exist"
                      : *name + " cannot be read: " + entry.problem;
    return out;
  }
  std::string problem;
  out.result = CapsuleResult::Decode(entry.data, problem);
  if (!out.result) {
    out.status = LastCapsuleResult::Status::kDamaged;
    out.problem = *name + " is not a capsule result: " + problem;
    return out;
  }
  out.status = LastCapsuleResult::Status::kFound;
  return out;
}

VariableReader ServiceReader(VariableService& service) {
  return [&service](std::string_view name, const formats::Guid& guid,
                    std::uint32_t capacity) -> VariableRead {
    VariableRead out;
    std::vector<std::uint8_t> data(capacity);
    std::uint32_t size = capacity;
    std::uint32_t attributes = 0;
    if (service.GetVariable(name, guid, &attributes, size, data)) {
      data.resize(std::min(size, capacity));
      out.status = VariableRead::Status::kFound;
      out.data = std::move(data);
      return out;
    }
    using Outcome = VariableService::Outcome;
    const Outcome outcome = service.LastOutcome();
    const auto& answer = service.LastSmiAnswer();
    if (outcome == Outcome::kNotFound ||
        (answer && (answer->CommandStatus & 0xFF00) == kNotFoundStatus)) {
      out.status = VariableRead::Status::kAbsent;
      return out;
    }
    out.status = VariableRead::Status::kFailed;
    if (service.LastReportedSize() > capacity)
      out.problem = "it holds " + std::to_string(service.LastReportedSize()) +
                    " bytes, more than the " + std::to_string(capacity) + " it may";
    else if (outcome == Outcome::kNotMade)
      out.problem = "no call could be made (no SMI command port, or no low memory)";
    else if (answer && answer->CommandStatus == VariableService::kGetVariableCode)
      out.problem = "no handler answered the call (its status field was left unchanged)";
    else
      out.problem = "the firmware reported failure";
    return out;
  };
}

VariableReader TransportReader(platform::VariableTransport& transport) {
  return [&transport](std::string_view name, const formats::Guid& guid,
                      std::uint32_t capacity) -> VariableRead {
    using Status = platform::VariableTransport::Status;
    VariableRead out;
    std::vector<std::uint8_t> data(capacity);
    std::uint32_t size = 0;
    std::uint32_t attributes = 0;
    const Status status = transport.Get(name, guid.bytes, attributes, data, size);
    if (status == Status::kSuccess) {
      data.resize(std::min(size, capacity));
      out.status = VariableRead::Status::kFound;
      out.data = std::move(data);
    } else if (status == Status::kNotFound) {
      out.status = VariableRead::Status::kAbsent;
    } else {
      out.status = VariableRead::Status::kFailed;
      out.problem = status == Status::kBufferTooSmall
                        ? "it holds " + std::to_string(size) + " bytes, more than the " +
                              std::to_string(capacity) + " it may"
                        : std::string("the kernel could not read it");
    }
    return out;
  };
}

}  // namespace trevlo::firmware

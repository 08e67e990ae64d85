#include "toolkit/stagelog/log_variable.h"

namespace trevlo::toolkit::stagelog {

const formats::Guid LogVariable::kVendorGuid =
    *formats::Guid::Parse("{6B3F0C2A-5D84-4E71-9A36-C1E2F04B7D58}");

LogVariable::Loaded LogVariable::Load(firmware::VariableService& variables,
                                      std::vector<std::uint8_t>& buffer) {
  using Outcome = firmware::VariableService::Outcome;
  std::vector<std::uint8_t> read(kCapacity);
  std::uint32_t attributes = 0;
  std::uint32_t size = kCapacity;
  if (!variables.GetVariable(kName, kVendorGuid, &attributes, size, read)) {
    const Outcome outcome = variables.LastOutcome();
    if (outcome == Outcome::kNotFound)
      return {LoadResult::kAbsent};
    // A handler that finds the variable but not room for it reports the size it needs.
    const std::uint32_t reported = variables.LastReportedSize();
    if ((outcome == Outcome::kFailed || outcome == Outcome::kFailedOther) && reported > kCapacity)
      return {LoadResult::kTooLarge, reported};
    // One that does not find it leaves the size offered; any other size names a value that
    // is there, which a new log must not replace.
    if (outcome == Outcome::kFailed && reported != kCapacity)
      return {LoadResult::kWithheld, reported};
    return {outcome == Outcome::kFailed ? LoadResult::kAbsent : LoadResult::kUnreadable};
  }
  if (size > kCapacity)
    return {LoadResult::kTooLarge, size};
  read.resize(size);
  buffer = std::move(read);
  return {LoadResult::kLoaded, size};
}

bool LogVariable::Store(firmware::VariableService& variables,
                        const std::vector<std::uint8_t>& buffer) {
  if (buffer.empty() || buffer.size() > kCapacity)
    return false;
  const std::uint32_t attributes = kAttributes;
  return variables.SetVariable(kName, kVendorGuid, &attributes,
                               static_cast<std::uint32_t>(buffer.size()), buffer);
}

std::optional<std::uint32_t> LogVariable::StoredAttributes(firmware::VariableService& variables) {
  std::vector<std::uint8_t> read(kCapacity);
  std::uint32_t attributes = 0;
  std::uint32_t size = kCapacity;
  if (!variables.GetVariable(kName, kVendorGuid, &attributes, size, read))
    return std::nullopt;
  return attributes;
}

}  // namespace trevlo::toolkit::stagelog

#include "log_variable.h"

namespace trevlo::varnholt {

const formats::Guid LogVariable::VendorGuid =
    *formats::Guid::Parse("{6B3F0C2A-5D84-4E71-9A36-C1E2F04B7D58}");

LogVariable::LoadResult LogVariable::Load(firmware::VariableService& variables,
                                          std::vector<std::uint8_t>& buffer) {
  using Outcome = firmware::VariableService::Outcome;
  std::vector<std::uint8_t> read(Capacity);
  std::uint32_t attributes = 0;
  std::uint32_t size = Capacity;
  if (!variables.GetVariable(Name, VendorGuid, &attributes, size, read)) {
    const Outcome outcome = variables.LastOutcome();
    return outcome == Outcome::kNotFound || outcome == Outcome::kFailed ? LoadResult::kAbsent
                                                                        : LoadResult::kUnreadable;
  }
  if (size > Capacity)
    return LoadResult::kUnreadable;
  read.resize(size);
  buffer = std::move(read);
  return LoadResult::kLoaded;
}

bool LogVariable::Store(firmware::VariableService& variables,
                        const std::vector<std::uint8_t>& buffer) {
  if (buffer.empty() || buffer.size() > Capacity)
    return false;
  const std::uint32_t attributes = Attributes;
  return variables.SetVariable(Name, VendorGuid, &attributes,
                               static_cast<std::uint32_t>(buffer.size()), buffer);
}

}  // namespace trevlo::varnholt

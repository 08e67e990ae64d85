#include "log_variable.h"

namespace trevlo::varnholt {

const formats::Guid LogVariable::VendorGuid =
    *formats::Guid::Parse("{6B3F0C2A-5D84-4E71-9A36-C1E2F04B7D58}");

bool LogVariable::Load(firmware::VariableService& variables, std::vector<std::uint8_t>& buffer) {
  std::vector<std::uint8_t> read(Capacity);
  std::uint32_t attributes = 0;
  std::uint32_t size = Capacity;
  if (!variables.GetVariable(Name, VendorGuid, &attributes, size, read) || size > Capacity)
    return false;
  read.resize(size);
  buffer = std::move(read);
  return true;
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

/*
 * Looks variables up by name and GUID together, with the fallback answering for pairs that have no
 * entry. A deleted variable therefore reads as the fallback again when one is set.
 */
#include "variable_table.h"

#include <algorithm>

namespace trevlo::fuzz {

VariableTable::Status VariableTable::Get(std::string_view name, const Guid& guid,
                                         std::uint32_t& attributes, std::span<std::uint8_t> data,
                                         std::uint32_t& size) {
  const auto it = values.find({std::string(name), guid});
  const std::vector<std::uint8_t>* value =
      it != values.end() ? &it->second : (fallback ? &*fallback : nullptr);
  if (value == nullptr)
    return Status::kNotFound;
  // Set before the space check so the caller learns the size to retry with: a 10-byte value and a
  // 4-byte buffer give 10, leaving data and attributes untouched.
  size = static_cast<std::uint32_t>(value->size());
  if (data.size() < value->size())
    return Status::kBufferTooSmall;
  std::copy(value->begin(), value->end(), data.begin());
  attributes = 7;
  return Status::kSuccess;
}

VariableTable::Status VariableTable::Set(std::string_view name, const Guid& guid, std::uint32_t,
                                         std::span<const std::uint8_t> data) {
  if (writesFail)
    return Status::kWriteProtected;
  if (data.empty())
    values.erase({std::string(name), guid});
  else
    values[{std::string(name), guid}] = {data.begin(), data.end()};
  return Status::kSuccess;
}

}  // namespace trevlo::fuzz

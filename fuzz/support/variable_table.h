#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/variable_transport.h"
#include "support/transport_platform.h"

// UEFI variables in memory, reached through the platform's variable transport, for the
// targets that read variables without going through an SMI.
namespace trevlo::fuzz {

// Answers reads as a firmware does (not found, buffer too small with the size needed);
// writes of empty data delete. A variable not in the table can be answered with a fallback
// value, so that whatever name a reader makes up finds data.
class VariableTable final : public platform::VariableTransport {
 public:
  using Guid = std::array<std::uint8_t, 16>;

  Status Get(std::string_view name, const Guid& guid, std::uint32_t& attributes,
             std::span<std::uint8_t> data, std::uint32_t& size) override;
  Status Set(std::string_view name, const Guid& guid, std::uint32_t attributes,
             std::span<const std::uint8_t> data) override;

  void Preset(std::string name, const Guid& guid, std::vector<std::uint8_t> data) {
    values[{std::move(name), guid}] = std::move(data);
  }
  void Clear() {
    values.clear();
    fallback.reset();
    writesFail = false;
  }

  std::map<std::pair<std::string, Guid>, std::vector<std::uint8_t>> values;
  std::optional<std::vector<std::uint8_t>> fallback;
  bool writesFail = false;
};

using test_support::TransportPlatform;

}  // namespace trevlo::fuzz

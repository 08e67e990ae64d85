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

// A platform that is another one with a variable transport added.
class TransportPlatform final : public platform::Platform {
 public:
  TransportPlatform(platform::Platform& inner, platform::VariableTransport& transport)
      : inner_(inner), transport_(transport) {}

  platform::Ports& ports() override { return inner_.ports(); }
  platform::PhysicalMemory& memory() override { return inner_.memory(); }
  platform::Processor& processor() override { return inner_.processor(); }
  platform::LowMemory& lowMemory() override { return inner_.lowMemory(); }
  platform::Dos& dos() override { return inner_.dos(); }
  platform::Console& console() override { return inner_.console(); }
  platform::Bios& bios() override { return inner_.bios(); }
  platform::Clock& clock() override { return inner_.clock(); }
  platform::VariableTransport* variableTransport() override { return &transport_; }

 private:
  platform::Platform& inner_;
  platform::VariableTransport& transport_;
};

}  // namespace trevlo::fuzz

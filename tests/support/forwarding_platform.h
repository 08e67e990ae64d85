#pragma once

#include "platform/platform.h"

namespace trevlo::test_support {

// A platform that is another one (a board's) part for part; a test derives from it and
// overrides the part it replaces: a DOS with a full drive, a processor that withholds a
// value, a variable transport of its own.
class ForwardingPlatform : public platform::Platform {
 public:
  explicit ForwardingPlatform(platform::Platform& inner) : inner_(inner) {}

  platform::Ports& ports() override { return inner_.ports(); }
  platform::PhysicalMemory& memory() override { return inner_.memory(); }
  platform::Processor& processor() override { return inner_.processor(); }
  platform::LowMemory& lowMemory() override { return inner_.lowMemory(); }
  platform::Dos& dos() override { return inner_.dos(); }
  platform::Console& console() override { return inner_.console(); }
  platform::Bios& bios() override { return inner_.bios(); }
  platform::Clock& clock() override { return inner_.clock(); }
  platform::VariableTransport* variableTransport() override { return inner_.variableTransport(); }
  std::optional<std::uint64_t> FirmwareRsdpAddress() override {
    return inner_.FirmwareRsdpAddress();
  }

 private:
  platform::Platform& inner_;
};

}  // namespace trevlo::test_support

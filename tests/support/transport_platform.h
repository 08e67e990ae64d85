#pragma once

#include "platform/platform.h"
#include "platform/variable_transport.h"

namespace trevlo::test_support {

// A platform that is another one (a board's) with a variable transport of the caller's
// choice: a fake store, a failing transport.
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

}  // namespace trevlo::test_support

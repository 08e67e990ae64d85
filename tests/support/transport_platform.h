#pragma once

#include "platform/platform.h"
#include "platform/variable_transport.h"
#include "support/forwarding_platform.h"

namespace trevlo::test_support {

// A platform that is another one (a board's) with a variable transport of the caller's
// choice: a fake store, a failing transport.
class TransportPlatform final : public ForwardingPlatform {
 public:
  TransportPlatform(platform::Platform& inner, platform::VariableTransport& transport)
      : ForwardingPlatform(inner), transport_(transport) {}

  platform::VariableTransport* variableTransport() override { return &transport_; }

 private:
  platform::VariableTransport& transport_;
};

}  // namespace trevlo::test_support

/*
 * Settles whether hardware may be reached and hands out the token that proves it. Decide weighs
 * the option and the environment value, grant issues the token after a yes, and RefusalText
 * explains a no using the value Decide kept.
 */
#include "host/hardware_opt_in.h"

#include <cstdio>
#include <cstdlib>

namespace trevlo::host {

// The match is exact, so "yes" or "01" does not count. Such a value is recorded even when the
// option alone grants access.
HardwareOptIn HardwareOptIn::Decide(bool optionGiven, const char* environmentValue) {
  HardwareOptIn decision;
  const bool fromEnvironment =
      environmentValue != nullptr && std::string_view(environmentValue) == "1";
  decision.granted_ = optionGiven || fromEnvironment;
  if (environmentValue != nullptr && !fromEnvironment) {
    decision.ignoredSet = true;
    decision.ignoredValue = environmentValue;
  }
  return decision;
}

HardwareOptIn HardwareOptIn::FromEnvironment(bool optionGiven) {
  // The temporary string lives until getenv has returned.
  return Decide(optionGiven, std::getenv(std::string(kEnvironmentVariable).c_str()));
}

HardwareGrant HardwareOptIn::grant() const {
  if (!granted_) {
    std::fputs("internal error: hardware access asked for without the user's opt-in\n", stderr);
    std::abort();
  }
  return HardwareGrant();
}

std::string HardwareOptIn::RefusalText() const {
  std::string text =
      "Nothing was touched: this command reaches the hardware of the machine it runs on only "
      "when you allow it, with the option ";
  text += kOption;
  text += " or the environment variable ";
  text += kEnvironmentVariable;
  text += "=1.";
  if (ignoredSet) {
    text += " (";
    text += kEnvironmentVariable;
    text += " is set to \"" + ignoredValue + "\"; only \"1\" allows hardware access.)";
  }
  return text;
}

}  // namespace trevlo::host

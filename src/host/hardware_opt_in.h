#pragma once

#include <string>
#include <string_view>

namespace trevlo::host {

class HardwareOptIn;

// Proof that the user opted in to hardware access. Only HardwareOptIn makes one, so every
// object that can reach this machine's hardware (the system layer it is built on takes a
// grant) exists only after that decision.
class HardwareGrant {
 public:
  HardwareGrant(const HardwareGrant&) = default;

 private:
  friend class HardwareOptIn;
  HardwareGrant() = default;
};

// The one gate in front of this machine's hardware: I/O ports, physical memory, MSRs, the
// SMI, firmware variables and the restart. Without an explicit opt-in by the user, the
// backend opens nothing and reads nothing; the command says what it would have done and
// ends with status 1.
//
// The opt-in is the option --allow-hardware of the command, or the environment variable
// TREVLO_ALLOW_HARDWARE set to exactly "1".
class HardwareOptIn {
 public:
  static constexpr std::string_view kOption = "--allow-hardware";
  static constexpr std::string_view kEnvironmentVariable = "TREVLO_ALLOW_HARDWARE";

  // Decides from the option and the environment variable's value (nullptr when unset).
  static HardwareOptIn Decide(bool optionGiven, const char* environmentValue);
  // The same, with the variable read from this process's environment.
  static HardwareOptIn FromEnvironment(bool optionGiven);

  bool granted() const { return granted_; }
  // The grant; only to be asked for when granted() is true (otherwise the program ends:
  // a hardware path that skipped the question is a fault, never a silent success).
  HardwareGrant grant() const;

  // Why hardware access is refused, in one paragraph naming both ways to opt in; mentions
  // a value of the environment variable that was set but is not "1".
  std::string RefusalText() const;

 private:
  bool granted_ = false;
  std::string ignoredValue;  // TREVLO_ALLOW_HARDWARE's value when it is set but not "1"
  bool ignoredSet = false;
};

}  // namespace trevlo::host

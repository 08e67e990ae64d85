#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/variable_service.h"
#include "formats/capsule_result.h"
#include "formats/guid.h"
#include "platform/variable_transport.h"

namespace trevlo::firmware {

// How reading one variable went: its data, or absent, or a failure with its reason.
struct VariableRead {
  enum class Status { kFound, kAbsent, kFailed };
  Status status = Status::kAbsent;
  std::vector<std::uint8_t> data;
  std::string problem;  // kFailed: why
};
// Reads one variable whole, at most `capacity` bytes (a larger one is kFailed).
using VariableReader = std::function<VariableRead(std::string_view name, const formats::Guid& guid,
                                                  std::uint32_t capacity)>;

// The last capsule result the firmware recorded: CapsuleLast names the entry, which holds it.
struct LastCapsuleResult {
  enum class Status {
    kFound,    // `result` holds it
    kNone,     // no CapsuleLast: the firmware has recorded no result
    kDamaged,  // CapsuleLast, or the entry it names, is not what it should be (`problem`)
    kFailed,   // a variable could not be read (`problem`)
  };
  Status status = Status::kNone;
  std::string entryName;  // the entry CapsuleLast names, once known
  std::optional<formats::CapsuleResult> result;
  std::string problem;
};
LastCapsuleResult ReadLastCapsuleResult(const VariableReader& read);

// A reader through the SMI variable service (or the transport it uses). A handler's
// EFI_NOT_FOUND is absence; any other failure, or no answer, is kFailed.
VariableReader ServiceReader(VariableService& service);
// A reader through a variable transport (efivarfs): its kNotFound is absence.
VariableReader TransportReader(platform::VariableTransport& transport);

}  // namespace trevlo::firmware

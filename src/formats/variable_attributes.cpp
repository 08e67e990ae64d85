#include "formats/variable_attributes.h"

#include <cstdio>

namespace trevlo::formats {

std::string VariableAttributesProblem(std::uint32_t attributes) {
  constexpr std::uint32_t kStoredBits = kVariableKnownBits & ~kVariableAppendWrite;
  if ((attributes & ~kStoredBits) != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "holds bits 0x%X that a stored variable cannot have",
                  attributes & ~kStoredBits);
    return text;
  }
  if ((attributes & kVariableAccessBits) == 0)
    return "gives neither boot-service (0x2) nor runtime access (0x4)";
  if ((attributes & kVariableRuntimeAccess) != 0 && (attributes & kVariableBootServiceAccess) == 0)
    return "gives runtime access (0x4) without boot-service access (0x2)";
  return {};
}

}  // namespace trevlo::formats

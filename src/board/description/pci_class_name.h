#pragma once

#include <cstdint>
#include <string>

namespace trevlo::board::description {

// The name lspci gives a function's class (base class and sub-class, the upper 16 bits
// of the class code); for a sub-class without a name here, its base class's name
// ("Bridge", "Unclassified device"); "Class xxxx" only for an unknown base class.
std::string PciClassName(std::uint32_t classCode);

}  // namespace trevlo::board::description

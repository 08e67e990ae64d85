#pragma once

#include <cstdint>
#include <string>

namespace trevlo::board {

// The name lspci gives a function's class (base class and sub-class, the upper 16 bits
// of the class code), or "Class xxxx" for one it has no name for here.
std::string PciClassName(std::uint32_t classCode);

}  // namespace trevlo::board

#pragma once

#include <cstdint>
#include <string>

namespace trevlo::formats {

// UEFI variable attribute bits a firmware's variable store keeps.
inline constexpr std::uint32_t kVariableNonVolatile = 0x01;
inline constexpr std::uint32_t kVariableBootServiceAccess = 0x02;
inline constexpr std::uint32_t kVariableRuntimeAccess = 0x04;
inline constexpr std::uint32_t kVariableAppendWrite = 0x40;

inline constexpr std::uint32_t kVariableAccessBits =
    kVariableBootServiceAccess | kVariableRuntimeAccess;
inline constexpr std::uint32_t kVariableKnownBits =
    kVariableNonVolatile | kVariableAccessBits | kVariableAppendWrite;

// Why attributes cannot be those of a stored variable ("" when they can): only the bits above
// are known, and a variable reached at runtime must be reachable by boot services too. A
// board file's variables and a store's state file are held to it alike.
std::string VariableAttributesProblem(std::uint32_t attributes);

}  // namespace trevlo::formats

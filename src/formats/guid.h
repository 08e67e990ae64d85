#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trevlo::formats {

// A GUID held in the 16-byte UEFI EFI_GUID memory layout (first three groups
// little-endian) and written in registry text form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
struct Guid {
  std::array<std::uint8_t, 16> bytes{};

  // Parses registry text form, with or without braces, either letter case.
  static std::optional<Guid> Parse(std::string_view text);
  // Upper-case registry text form with braces.
  std::string ToString() const;

  friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace trevlo::formats

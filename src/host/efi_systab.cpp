#include "host/efi_systab.h"

namespace trevlo::host {

namespace {

std::optional<std::uint64_t> Entry(std::string_view text, std::string_view name) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Whole lines only: a file cut at the read's bound ends in a part of one.
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos)
      break;
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
        line[name.size()] != '=')
      continue;
    std::string_view number = line.substr(name.size() + 1);
    if (number.size() < 3 || number.size() > 18 || number.substr(0, 2) != "0x")
      return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : number.substr(2)) {
      unsigned digit = 0;
      if (c >= '0' && c <= '9')
        digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
      value = value << 4 | digit;
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> RsdpFromSystab(std::string_view text) {
  if (const std::optional<std::uint64_t> acpi20 = Entry(text, "ACPI20"))
    return acpi20;
  return Entry(text, "ACPI");
}

}  // namespace trevlo::host

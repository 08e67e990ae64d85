#include "pack/report_text.h"

#include <cstdio>

namespace trevlo::pack {

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\') {
      out.push_back(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

std::string RecordSummary(const formats::IdentityRecord& r) {
  char minimum[16];
  std::snprintf(minimum, sizeof minimum, "%u.%02u", unsigned{r.MinMajorVersion},
                unsigned{r.MinMinorVersion});
  return "model \"" + Printable(r.ModelNameText()) + "\", version " + Printable(r.VersionText()) +
         ", date " + r.DateText() + ", minimum " + minimum;
}

}  // namespace trevlo::pack

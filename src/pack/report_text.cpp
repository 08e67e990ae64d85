/*
 * Turns numbers, file text and identity records into report strings, escaping text taken from a
 * record.
 */
#include "pack/report_text.h"

#include "base/shown_text.h"

#include <cstdio>

namespace trevlo::pack {

std::string Hex(std::uint64_t value) {
  // The longest result, "0x", 16 digits and the terminator, takes 19 bytes.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string Printable(std::string_view text) {
  return base::Escaped(text);
}

std::string RecordSummary(const formats::IdentityRecord& r) {
  char minimum[16];
  // Major 1 and minor 5 give "1.05".
  std::snprintf(minimum, sizeof minimum, "%u.%02u", unsigned{r.MinMajorVersion},
                unsigned{r.MinMinorVersion});
  return "model \"" + Printable(r.ModelNameText()) + "\", version " + Printable(r.VersionText()) +
         ", date " + r.DateText() + ", minimum " + minimum;
}

}  // namespace trevlo::pack

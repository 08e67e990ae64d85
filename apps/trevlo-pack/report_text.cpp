#include "report_text.h"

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
    // The backslash is escaped so that a literal \x41 in the file shows as \x5Cx41 and cannot be
    // mistaken for an escaped byte.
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

std::string VersionText(char phaseCode, unsigned major, unsigned minor, char revision) {
  char text[32];
  if (revision == '0' || revision == '\0')
    std::snprintf(text, sizeof text, "%c%u.%02u", phaseCode, major, minor);
  else
    std::snprintf(text, sizeof text, "%c%u.%02u%c", phaseCode, major, minor, revision);
  return text;
}

std::string RecordSummary(const formats::IdentityRecord& r) {
  char dates[48];
  std::snprintf(dates, sizeof dates, ", date %u/%02u/%02u, minimum %u.%02u", unsigned{r.Year},
                unsigned{r.Month}, unsigned{r.Day}, unsigned{r.MinMajorVersion},
                unsigned{r.MinMinorVersion});
  return "model \"" + Printable(r.ModelNameText()) + "\", version " +
         Printable(VersionText(r.PhaseCode, r.MajorVersion, r.MinorVersion, r.Revison)) + dates;
}

}  // namespace trevlo::pack

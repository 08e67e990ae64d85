// The text forms every program's command line reads: numbers (decimal or 0x, any radix with
// separators), hexadecimal digits and bytes, PCI addresses, DOS paths, trevlo-pack's sizes,
// versions, minimum versions, dates and base names. Each parser takes the whole text or
// refuses it, and what it takes reads back the same.
//
// Input: a choice byte (the parser's limit and radix), then the text.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/dos_path.h"
#include "base/hex_text.h"
#include "base/number_text.h"
#include "base/pci_address.h"
#include "check.h"
#include "pack/option_text.h"

namespace {

using namespace trevlo;
using fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  const std::uint8_t choice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const unsigned radix = 2 + choice % 15;
  const std::uint64_t max = choice & 0x80 ? std::numeric_limits<std::uint64_t>::max()
                                          : (std::uint64_t{1} << (choice % 64));

  if (const auto value = base::ParseDigits(text, radix, max, choice & 0x40 ? "_ " : ""))
    Check(*value <= max && !text.empty());
  if (const auto value = base::ParseNumber(text, max)) {
    Check(*value <= max);
    // A number reads back from its hexadecimal text.
    Check(base::ParseNumber(base::HexText(*value, 1)) == value);
  }
  if (const auto value = base::ParseHexDigits(text, max))
    Check(*value <= max && base::ParseHexDigits(base::HexText(*value, 1).substr(2)) == value);
  if (const auto bytes = base::ParseHexBytes(text)) {
    const std::string again = base::HexBytesText(*bytes);
    Check(again.size() == 2 * bytes->size() && base::ParseHexBytes(again) == bytes);
  }
  if (const auto address = base::ParsePciAddress(text))
    Check(base::ParsePciAddress(base::FormatPciAddress(*address)) == address);
  std::vector<std::string> names;
  base::WalkDosPath(text, names);
  for (const std::string& name : names)
    Check(!name.empty() && name != "." && name != "..");

  std::uint64_t count = 0;
  if (pack::ParseByteCount(text, max, count))
    Check(count <= max);
  pack::ProjectVersion version;
  pack::ParseProjectVersion(text, version);
  std::uint8_t major = 0, minor = 0;
  pack::ParseMinimumVersion(text, major, minor);
  pack::Date date;
  pack::ParseDate(text, date);
  pack::BaseNameProblem(text);
  return 0;
}

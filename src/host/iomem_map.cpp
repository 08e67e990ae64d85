/*
 * Splits the kernel's memory map text into regions in their original order, then picks out by name
 * those the tool will read. The depth is kept, but the selection does not look at it, so nested
 * regions count too.
 */
#include "host/iomem_map.h"

#include <optional>

#include "base/hex_text.h"

namespace trevlo::host {

std::vector<IomemRegion> ParseIomem(std::string_view text) {
  std::vector<IomemRegion> regions;
  while (!text.empty()) {
    const std::size_t lineEnd = text.find('\n');
    std::string_view line = text.substr(0, lineEnd);
    text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 1);

    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ')
      ++indent;
    line.remove_prefix(indent);
    // With "  000a0000-000bffff : PCI Bus", the indent of 2 gives depth 1, the dash is at 8 and
    // the colon text at 17, so the last address is the 8 digits from 9 on. A dash inside the name
    // comes after the colon and does no harm.
    const std::size_t dash = line.find('-');
    const std::size_t colon = line.find(" : ");
    if (dash == std::string_view::npos || colon == std::string_view::npos || dash > colon)
      continue;
    IomemRegion region;
    const std::optional<std::uint64_t> first = base::ParseHexDigits(line.substr(0, dash));
    const std::optional<std::uint64_t> last =
        base::ParseHexDigits(line.substr(dash + 1, colon - dash - 1));
    if (!first || !last || *last < *first)
      continue;
    region.first = *first;
    region.last = *last;
    region.name = std::string(line.substr(colon + 3));
    region.depth = static_cast<int>(indent / 2);
    regions.push_back(std::move(region));
  }
  return regions;
}

std::vector<IomemRegion> RegionsTheToolReads(const std::vector<IomemRegion>& regions) {
  std::vector<IomemRegion> wanted;
  for (const IomemRegion& region : regions) {
    // A prefix, because the kernel adds the segment and bus range to this name.
    const bool window = region.name.starts_with("PCI MMCONFIG");
    const bool acpi = region.name == "ACPI Tables" || region.name == "ACPI Non-volatile Storage";
    if ((window || acpi) && region.first < 0x100000000ULL)
      wanted.push_back(region);
  }
  return wanted;
}

}  // namespace trevlo::host

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::host {

// One line of /proc/iomem: a physical address range, the name the kernel gave it and its
// nesting depth (two spaces of indentation a level).
struct IomemRegion {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::string name;
  int depth = 0;
};

// Parses the text of /proc/iomem; lines that do not parse are skipped.
std::vector<IomemRegion> ParseIomem(std::string_view text);

// The regions the tool reads that a kernel may hold busy and so refuse to /dev/mem under
// CONFIG_IO_STRICT_DEVMEM: the PCI configuration window and the ACPI tables and storage,
// those that begin below 4 GiB.
std::vector<IomemRegion> RegionsTheToolReads(const std::vector<IomemRegion>& regions);

}  // namespace trevlo::host

// The lspci dump reader on arbitrary text, and the board built from a dump that reads: its
// PCI functions as the board's host bridge answers them, the board check and the hardware
// access set-up that read them back, and what `trevlo-board info` shows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/description/lspci_dump.h"
#include "board/instance/virtual_board.h"
#include "check.h"
#include "firmware/platform_identity.h"
#include "hw/hardware_access.h"
#include "temp_file.h"

namespace {

using namespace trevlo;
using fuzz::Check;

// A board whose PCI functions come from the dump, as a board file names it.
constexpr std::string_view kBoardToml =
    "[memory]\nram_mib = 16\n[pci]\nwindow = 0xE0000000\ndumps = [\"dump.txt\"]\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<std::vector<board::description::DumpedFunction>> functions =
      board::description::ParseLspciDump(text, error);
  if (!functions) {
    Check(!error.empty());
    return 0;
  }
  for (const board::description::DumpedFunction& f : *functions)
    Check(f.firstLine >= 1);

  fuzz::WriteScratchFile("dump.txt", std::span(data, size));
  const auto made = board::instance::VirtualBoard::FromToml(kBoardToml, fuzz::ScratchFolder());
  Check(made.ok() || !made.error().empty());
  if (!made)
    return 0;
  const std::unique_ptr<board::instance::VirtualBoard>& built = *made;
  built->Facts();
  hw::HardwareAccess hardware(*built);
  firmware::PlatformIdentity identity(hardware);
  return 0;
}

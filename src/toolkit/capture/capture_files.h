#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/capture/captured_board.h"

namespace trevlo::toolkit::capture {

// One file of a capture's folder.
struct CaptureFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The folder a capture writes: board.toml, which `trevlo-board new NEW --from
// OUT/board.toml` loads, with the data files it names (pci-functions.txt, an lspci -xxxx
// style dump of every function read; firmware-area.bin and one image per ACPI table at its
// address), and capture.txt, the account. `source` says what was read ("the virtual board
// in /tmp/b", "this machine, Linux 6.1.0"); `facts` are further lines for the account (the
// firmware's vendor, version and date where they could be read).
std::vector<CaptureFile> CaptureFolder(const CapturedBoard& board, const std::string& source,
                                       const std::vector<std::string>& facts);

}  // namespace trevlo::toolkit::capture

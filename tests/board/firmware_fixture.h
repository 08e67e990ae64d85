#pragma once

// Boards with firmware, and the system's own objects built on them the way the tool builds
// them, so that the board's firmware is checked by the code that reads it.

#include <memory>
#include <string>
#include <string_view>

#include "board/instance/virtual_board.h"
#include "board_fixture.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "hw/hardware_access.h"
#include "support/host_bridge_boards.h"

namespace trevlo::board::testing {

// A small maker's board (32 MiB) with `firmware` sections: by default ACPI tables naming the
// SMI port 0xB2, which puts the SMI handler there. Unless `identity` is empty it is the body
// of the [identity] section.
inline std::string FirmwareBoardToml(std::string_view identity = "model = \"MODEL X1\"\n",
                                     std::string_view firmware = "[acpi]\n") {
  std::string toml = "[memory]\nram_mib = 32\n" + test_support::MakersBoardFunction();
  if (!identity.empty())
    toml += "[identity]\n" + std::string(identity);
  return toml + std::string(firmware);
}

// The program-wide objects of a run on `board`, built in the tool's order.
struct SystemOn {
  explicit SystemOn(Board& board) : hardware(board.platform()) {}

  firmware::PlatformIdentity Identity() { return firmware::PlatformIdentity(hardware); }
  std::unique_ptr<firmware::VariableService> Variables(Board& board) {
    return std::make_unique<firmware::VariableService>(hardware, board.platform());
  }

  hw::HardwareAccess hardware;
};

// The value of the fact `key` ("version"), or "<none>".
inline std::string Fact(const Board& board, std::string_view key) {
  for (const BoardFact& f : board.Facts()) {
    if (f.key == key)
      return f.value;
  }
  return "<none>";
}

}  // namespace trevlo::board::testing

// A board instance directory's state files on arbitrary bytes: the variable store
// (variables.bin) with its decoder, the CMOS RAM (cmos.bin) and the flashed firmware image
// (firmware.bin). The instance is opened as trevlo-board opens it, its firmware starts from
// the image (the firmware area, the ACPI tables, the running identity record), and the
// system's platform identity and SMI command port lookup read what it set up.
//
// Input: chunks (chunks.h): 0 variables.bin, 1 cmos.bin, 2 firmware.bin; an absent chunk is a
// file the instance does not have.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/fw/variable_store.h"
#include "board/fw/variable_store_file.h"
#include "board/instance/virtual_board.h"
#include "check.h"
#include "chunks.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "hw/hardware_access.h"
#include "support/host_bridge_boards.h"
#include "temp_file.h"

namespace {

using namespace trevlo;
using fuzz::Check;
namespace fs = std::filesystem;

enum Piece : std::size_t { kVariables, kCmos, kImage, kPieceCount };

// The instance's board file: the maker's board with an identity record, ACPI tables and the
// SMI handler with its store.
std::string BoardToml() {
  return "[memory]\nram_mib = 16\n" + test_support::MakersBoardFunction() +
         "[cmos]\nextended_bank = \"0x72\"\n"
         "[identity]\nmodel = \"TR-B450 PRO\"\n[acpi]\nsmi_command_port = 0xB2\n"
         "[variables]\ncapacity = 0x1000\n";
}

void Put(const fs::path& dir, const char* name, const fuzz::Chunk& chunk) {
  std::error_code ec;
  fs::remove(dir / name, ec);
  if (chunk)
    fuzz::WriteScratchFile("instance/" + std::string(name), *chunk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<fuzz::Chunk> pieces = fuzz::DecodeChunks(std::span(data, size), kPieceCount);

  // The decoder alone: what it takes, it gives back unchanged when encoded again.
  if (pieces[kVariables]) {
    std::string error;
    const auto variables = board::fw::DecodeVariableState(*pieces[kVariables], error);
    Check(variables.has_value() || !error.empty());
    if (variables) {
      board::fw::VariableStore store(0xFFFFFFFF, false);
      store.Load(*variables);
      const std::vector<std::uint8_t> encoded = board::fw::EncodeVariableState(store);
      Check(std::equal(encoded.begin(), encoded.end(), pieces[kVariables]->begin(),
                       pieces[kVariables]->end()));
    }
  }

  static const fs::path dir = [] {
    const fs::path made = fuzz::ScratchFolder() / "instance";
    fs::create_directories(made / "C");
    const std::string toml = BoardToml();
    fuzz::WriteScratchFile(
        "instance/board.toml",
        std::span(reinterpret_cast<const std::uint8_t*>(toml.data()), toml.size()));
    return made;
  }();
  Put(dir, board::fw::kVariableStateFile, pieces[kVariables]);
  Put(dir, "cmos.bin", pieces[kCmos]);
  Put(dir, board::fw::BoardFirmware::kImageStateFile, pieces[kImage]);

  const auto made = board::instance::VirtualBoard::Open(dir);
  Check(made.ok() || !made.error().empty());
  if (!made)
    return 0;
  const std::unique_ptr<board::instance::VirtualBoard>& opened = *made;
  opened->Facts();
  hw::HardwareAccess hardware(*opened);
  firmware::PlatformIdentity identity(hardware);
  Check(identity.boardMatches);
  firmware::VariableService::ReadSmiCommandPort(hardware);
  return 0;
}

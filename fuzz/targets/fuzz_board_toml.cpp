// The board file loader on arbitrary text: the description it reads and, for a description
// that names no file, the board built from it (its hardware and its firmware's start-up),
// then what `trevlo-board info` shows of it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board/description/board_toml.h"
#include "board/description/firmware_files.h"
#include "board/instance/virtual_board.h"
#include "check.h"
#include "temp_file.h"

namespace {

using namespace trevlo;
using fuzz::Check;

// A description that would make the loader read a file of the machine the fuzzer runs on
// (an absolute path, say) is only read, not built.
bool NamesFiles(const board::description::BoardDescription& d) {
  return !d.images.empty() || !d.pciDumps.empty() || d.driveC.has_value() ||
         !board::description::FirmwareFileNames(d.firmware).empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<board::description::BoardDescription> description =
      board::description::ParseBoardDescription(text, error);
  if (!description) {
    Check(!error.empty());
    return 0;
  }
  if (NamesFiles(*description))
    return 0;
  // The scratch folder stays empty: relative names would find nothing there.
  const auto built = board::instance::VirtualBoard::FromToml(text, fuzz::ScratchFolder());
  Check(built.ok() || !built.error().empty());
  if (built)
    (*built)->Facts();
  return 0;
}

#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "board/board_description.h"
#include "board/firmware_files.h"
#include "board/lspci_dump.h"

namespace trevlo::board {

// The files a description refers to, read and parsed: the memory images' bytes (in the
// order of the description) and the functions of the PCI dumps.
struct BoardFiles {
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<DumpedFunction> dumpedFunctions;
  FirmwareFiles firmware;
};

// Reads them with relative names resolved against `baseDir`. Throws DescriptionError
// naming the key and the file when one cannot be read or a dump is malformed.
BoardFiles ReadBoardFiles(const BoardDescription& description,
                          const std::filesystem::path& baseDir);

}  // namespace trevlo::board

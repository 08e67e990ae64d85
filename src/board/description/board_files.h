#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "board/description/board_description.h"
#include "board/description/firmware_files.h"
#include "board/description/image_bytes.h"
#include "board/description/lspci_dump.h"

namespace trevlo::board::description {

// The files a description refers to, read and parsed: the memory images' bytes (in the
// order of the description) and the functions of the PCI dumps.
struct BoardFiles {
  std::vector<std::shared_ptr<const ImageBytes>> images;
  std::vector<DumpedFunction> dumpedFunctions;
  FirmwareFiles firmware;
};

// Reads them with relative names resolved against `baseDir`, each found in that folder or
// below it (named_file.h). Throws DescriptionError naming the key and the file when one
// leaves the folder, cannot be read, or a dump is malformed or names a function an earlier
// dump names.
BoardFiles ReadBoardFiles(const BoardDescription& description,
                          const std::filesystem::path& baseDir);

}  // namespace trevlo::board::description

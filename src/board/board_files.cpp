/*
 * Loads what a board description refers to: memory images first, then PCI dumps, then firmware
 * files. The first image or dump that fails ends the load with an exception, so no partly filled
 * result is returned.
 */
#include "board/board_files.h"

#include "board/atomic_file.h"
#include "board/toml_fields.h"

namespace trevlo::board {

BoardFiles ReadBoardFiles(const BoardDescription& description,
                          const std::filesystem::path& baseDir) {
  BoardFiles files;
  std::string error;
  for (std::size_t i = 0; i < description.images.size(); ++i) {
    // The index in the key is 0-based: the second image is reported as "memory.image[1].file".
    const std::string key = "memory.image[" + std::to_string(i) + "].file";
    std::string bytes;
    // An absolute name in the description replaces baseDir in this join; a relative one is
    // appended to it.
    if (!ReadWholeFile(baseDir / description.images[i].file, bytes, error)) {
      throw DescriptionError(key + ": " + error);
    }
    files.images.emplace_back(bytes.begin(), bytes.end());
  }
  for (std::size_t i = 0; i < description.pciDumps.size(); ++i) {
    const std::string key = "pci.dumps[" + std::to_string(i) + "]";
    const std::filesystem::path path = baseDir / description.pciDumps[i];
    std::string text;
    if (!ReadWholeFile(path, text, error))
      throw DescriptionError(key + ": " + error);
    auto functions = ParseLspciDump(text, error);
    if (!functions)
      throw DescriptionError(key + ": " + path.string() + ": " + error);
    for (const DumpedFunction& f : *functions) {
      // Each function is compared with all those collected so far before it is added, so an
      // address occurs at most once in dumpedFunctions and a lookup by address has one answer.
      for (const DumpedFunction& known : files.dumpedFunctions) {
        if (known.address == f.address) {
          throw DescriptionError(key + ": " + path.string() + ": line " +
                                 std::to_string(f.firstLine) + ": function " +
                                 FormatPciAddress(f.address) + " is in an earlier dump too");
        }
      }
      files.dumpedFunctions.push_back(f);
    }
  }
  files.firmware = ReadFirmwareFiles(description.firmware, baseDir);
  return files;
}

}  // namespace trevlo::board

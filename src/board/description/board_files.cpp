/*
 * Turns the file names in a parsed board description into content: memory images are mapped, lspci
 * dumps are read and parsed, and the firmware's files are left to ReadFirmwareFiles. The steps run
 * in that order and the first failure throws, so a caller gets either a complete BoardFiles or an
 * exception.
 */
#include "board/description/board_files.h"

#include <unordered_set>

#include "board/description/named_file.h"
#include "board/description/toml_fields.h"

namespace trevlo::board::description {

BoardFiles ReadBoardFiles(const BoardDescription& description,
                          const std::filesystem::path& baseDir) {
  BoardFiles files;
  std::string error;
  for (std::size_t i = 0; i < description.images.size(); ++i) {
    const std::string key = "memory.image[" + std::to_string(i) + "].file";
    const NamedFile file = OpenNamedFile(baseDir, description.images[i].file, key);
    files.images.push_back(ImageBytes::Map(file, key));
  }
  // The functions the dumps gave so far, by packed address.
  std::unordered_set<std::uint16_t> given;
  for (std::size_t i = 0; i < description.pciDumps.size(); ++i) {
    const std::string key = "pci.dumps[" + std::to_string(i) + "]";
    const std::filesystem::path path = baseDir / description.pciDumps[i];
    const std::string text = ReadNamedFile(baseDir, description.pciDumps[i], key, kDataFileLimit);
    auto functions = ParseLspciDump(text, error);
    if (!functions)
      throw DescriptionError(key + ": " + path.string() + ": " + error);
    for (const DumpedFunction& f : *functions) {
      // The set lives across the whole dump loop, so a function that one dump gave is refused when
      // a later one gives it again. The message points at the line in the later file.
      if (!given.insert(f.address.value).second) {
        throw DescriptionError(key + ": " + path.string() + ": line " +
                               std::to_string(f.firstLine) + ": function " +
                               base::FormatPciAddress(f.address) + " is in an earlier dump too");
      }
    }
    // The first non-empty list is taken over whole; later ones are moved in behind it, so the
    // functions stay in dump order.
    if (files.dumpedFunctions.empty()) {
      files.dumpedFunctions = std::move(*functions);
    } else {
      files.dumpedFunctions.insert(files.dumpedFunctions.end(),
                                   std::make_move_iterator(functions->begin()),
                                   std::make_move_iterator(functions->end()));
    }
  }
  files.firmware = ReadFirmwareFiles(description.firmware, baseDir);
  return files;
}

}  // namespace trevlo::board::description

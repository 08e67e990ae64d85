/*
 * Resolves the files a firmware description refers to. ReadFirmwareFiles loads them relative to
 * the base directory and throws a DescriptionError naming the field at the first failure;
 * FirmwareFileNames only lists the same fields with their paths as written, opening nothing. Both
 * visit the identity source first and then the SSDTs in order.
 */
#include "board/firmware_files.h"

#include "board/atomic_file.h"
#include "board/toml_fields.h"
#include "firmware/record_source.h"

namespace trevlo::board {

FirmwareFiles ReadFirmwareFiles(const FirmwareDescription& firmware,
                                const std::filesystem::path& baseDir) {
  FirmwareFiles files;
  std::string error;
  if (firmware.identity && firmware.identity->source) {
    const std::filesystem::path path = baseDir / *firmware.identity->source;
    std::string text;
    if (!ReadWholeFile(path, text, error))
      throw DescriptionError("identity.source: " + error);
    // A firmware build makes its record from this text; the board does the same with the
    // system's own reader, the one piece of the system the board calls.
    formats::IdentityRecord record;
    if (!firmware::ParseRecordSource(path.string(), record)) {
      throw DescriptionError("identity.source: " + path.string() +
                             ": no line holds the signature \"$CN1368$\"");
    }
    files.identitySource = record;
  }
  if (firmware.acpi) {
    for (std::size_t i = 0; i < firmware.acpi->ssdts.size(); ++i) {
      const auto& file = firmware.acpi->ssdts[i].file;
      std::string bytes;
      if (file && !ReadWholeFile(baseDir / *file, bytes, error))
        throw DescriptionError("acpi.ssdt[" + std::to_string(i) + "].file: " + error);
      // An SSDT without a file still gets an empty body, so ssdtBodies[i] keeps belonging to
      // ssdts[i].
      files.ssdtBodies.emplace_back(bytes.begin(), bytes.end());
    }
  }
  return files;
}

std::vector<std::pair<std::string, std::string>> FirmwareFileNames(
    const FirmwareDescription& firmware) {
  std::vector<std::pair<std::string, std::string>> names;
  if (firmware.identity && firmware.identity->source)
    names.emplace_back("identity.source", *firmware.identity->source);
  if (firmware.acpi) {
    for (std::size_t i = 0; i < firmware.acpi->ssdts.size(); ++i) {
      // SSDTs without a file are skipped here, but the label keeps the index from the description:
      // if only the second has one, it is acpi.ssdt[1].file.
      if (const auto& file = firmware.acpi->ssdts[i].file)
        names.emplace_back("acpi.ssdt[" + std::to_string(i) + "].file", *file);
    }
  }
  return names;
}

}  // namespace trevlo::board

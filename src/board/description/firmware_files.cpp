/*
 * Loads the files that the firmware part of a board description names: the identity record's
 * source text, the bodies of the secondary ACPI tables and the trusted certificate.
 * ReadFirmwareFiles reads them relative to the board's folder and throws DescriptionError at the
 * first one that fails. FirmwareFileNames opens nothing and only lists the same files under the
 * same keys, so a file added to one function belongs in the other too.
 */
#include "board/description/firmware_files.h"

#include "board/description/named_file.h"
#include "board/description/toml_fields.h"
#include "formats/record_source.h"

namespace trevlo::board::description {

FirmwareFiles ReadFirmwareFiles(const FirmwareDescription& firmware,
                                const std::filesystem::path& baseDir) {
  FirmwareFiles files;
  if (firmware.identity && firmware.identity->source) {
    const NamedFile file = OpenNamedFile(baseDir, *firmware.identity->source, "identity.source");
    const std::filesystem::path& path = file.path();
    if (file.size() > kDataFileLimit) {
      throw DescriptionError("identity.source: " + path.string() + ": holds more than " +
                             std::to_string(kDataFileLimit) + " bytes");
    }
    // A firmware build makes its record from this text; the board does the same with the
    // system's own reader, the one piece of the system the board calls, on the file just
    // opened and checked.
    formats::IdentityRecord record;
    // The parser takes a path, and this one leads to the descriptor already open, so what is
    // parsed is the file whose size was checked even if its name has since come to mean another.
    // `file` must stay open until the call returns.
    if (!formats::ParseRecordSource("/proc/self/fd/" + std::to_string(file.fd()), record)) {
      throw DescriptionError("identity.source: " + path.string() +
                             ": no line holds the signature \"$CN1368$\"");
    }
    files.identitySource = record;
  }
  if (firmware.acpi) {
    for (std::size_t i = 0; i < firmware.acpi->ssdts.size(); ++i) {
      const auto& file = firmware.acpi->ssdts[i].file;
      std::string bytes;
      if (file) {
        bytes = ReadNamedFile(baseDir, *file, "acpi.ssdt[" + std::to_string(i) + "].file",
                              kDataFileLimit);
      }
      // Adds a body for every table, empty when it names no file, so ssdtBodies[i] belongs to
      // ssdts[i].
      files.ssdtBodies.emplace_back(bytes.begin(), bytes.end());
    }
  }
  if (const auto& name = firmware.flash.trustedCertificate) {
    // A certificate is a few KiB; a chain in one file a few times that.
    constexpr std::uint64_t kCertificateLimit = 1 << 20;
    const std::string pem =
        ReadNamedFile(baseDir, *name, "flash.trusted_certificate", kCertificateLimit);
    std::string problem;
    auto certificates = package::CertificateSet::FromPem(
        std::span(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size()), problem);
    // A null set means the PEM text was not accepted, with the reason in `problem`.
    if (certificates == nullptr)
      throw DescriptionError("flash.trusted_certificate: " + (baseDir / *name).string() + ": " +
                             problem);
    files.trustedCertificates = std::move(certificates);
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
      // Tables without a file are skipped but still counted: if only the second names one, its key
      // is "acpi.ssdt[1].file".
      if (const auto& file = firmware.acpi->ssdts[i].file)
        names.emplace_back("acpi.ssdt[" + std::to_string(i) + "].file", *file);
    }
  }
  if (const auto& name = firmware.flash.trustedCertificate)
    names.emplace_back("flash.trusted_certificate", *name);
  return names;
}

}  // namespace trevlo::board::description

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/description/firmware_description.h"
#include "formats/identity_record.h"
#include "package/package_signature.h"

namespace trevlo::board::description {

// The files the firmware's part of a board file names, read: the identity record built from
// its source text, the AML of each [[acpi.ssdt]] (empty for one without a file), and the
// certificates [flash] trusted_certificate names (one file, one or more certificates, each
// trusted).
struct FirmwareFiles {
  std::optional<formats::IdentityRecord> identitySource;
  std::vector<std::vector<std::uint8_t>> ssdtBodies;
  std::shared_ptr<const package::CertificateSet> trustedCertificates;
};

// Reads them with relative names resolved against `baseDir`. Throws DescriptionError naming
// the key and the file when one cannot be read or holds no identity record.
FirmwareFiles ReadFirmwareFiles(const FirmwareDescription& firmware,
                                const std::filesystem::path& baseDir);

// The files named, as (key, relative name) pairs, for copying them with the board file.
std::vector<std::pair<std::string, std::string>> FirmwareFileNames(
    const FirmwareDescription& firmware);

}  // namespace trevlo::board::description

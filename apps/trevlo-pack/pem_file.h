#pragma once

#include <memory>
#include <string>

#include "package/package_signature.h"

namespace trevlo::pack {

// The certificates of a PEM file (a regular file of at most 1 MiB, one certificate or more);
// nullptr, with the reason in `error`, when it cannot be read or holds none.
std::unique_ptr<package::CertificateSet> LoadCertificates(const std::string& path,
                                                          std::string& error);
// A private key from a PEM file, as LoadCertificates reads one. The file's bytes are wiped
// from memory once the key is read. `warning` says so when other users may read the file.
std::unique_ptr<package::SigningKey> LoadSigningKey(const std::string& path, std::string& error,
                                                    std::string& warning);

}  // namespace trevlo::pack

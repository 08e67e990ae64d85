#pragma once

#include <memory>
#include <string>

#include "package/package_signature.h"

namespace trevlo::pack {

// A certificate or a private key from a PEM file (a regular file of at most 1 MiB); nullptr,
// with the reason in `error`, when it cannot be read or holds none.
std::unique_ptr<package::Certificate> LoadCertificate(const std::string& path, std::string& error);
std::unique_ptr<package::SigningKey> LoadSigningKey(const std::string& path, std::string& error);

}  // namespace trevlo::pack

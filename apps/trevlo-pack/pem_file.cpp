#include "pem_file.h"

#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/stdio_file.h"

namespace trevlo::pack {
namespace {

constexpr std::int64_t kPemLimit = 1 << 20;

// The file's bytes; `mode` its permission bits. The file's stream is unbuffered, so the
// bytes are held in `bytes` alone.
bool ReadPem(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error,
             unsigned* mode = nullptr) {
  bool notRegular = false;
  auto file = base::StdioFile::OpenRegular(path, notRegular);
  if (file == nullptr) {
    error = notRegular ? path + " is not a regular file" : "cannot open " + path;
    return false;
  }
  struct stat status {};
  if (mode != nullptr && ::fstat(file->Descriptor(), &status) == 0)
    *mode = static_cast<unsigned>(status.st_mode) & 07777u;
  const std::int64_t size = file->Seek(0, platform::SeekOrigin::kEnd) ? file->Tell() : -1;
  if (size < 0 || size > kPemLimit) {
    error = path + " is not a PEM file of at most 1 MiB";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  if (!file->Seek(0, platform::SeekOrigin::kBegin) || file->Read(bytes) != bytes.size()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

// Wipes the bytes it holds when it goes, whichever way the reader leaves.
struct WipedBytes {
  std::vector<std::uint8_t> bytes;
  ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

std::unique_ptr<package::CertificateSet> LoadCertificates(const std::string& path,
                                                          std::string& error) {
  std::vector<std::uint8_t> pem;
  if (!ReadPem(path, pem, error))
    return nullptr;
  std::string problem;
  auto certificates = package::CertificateSet::FromPem(pem, problem);
  if (certificates == nullptr)
    error = path + " " + problem;
  return certificates;
}

std::unique_ptr<package::SigningKey> LoadSigningKey(const std::string& path, std::string& error,
                                                    std::string& warning) {
  WipedBytes pem;
  unsigned mode = 0;
  if (!ReadPem(path, pem.bytes, error, &mode))
    return nullptr;
  if ((mode & 0044u) != 0) {
    char octal[16];
    std::snprintf(octal, sizeof octal, "%04o", mode);
    warning = "the private key " + path + " can be read by other users (mode " + octal +
              "): anyone who reads it can sign firmware; make it readable by its owner alone "
              "(chmod 600)";
  }
  std::string problem;
  auto key = package::SigningKey::FromPem(pem.bytes, problem);
  if (key == nullptr)
    error = path + " " + problem;
  return key;
}

}  // namespace trevlo::pack

/*
 * Loads a certificate or a signing key from a PEM file. Both loaders take the whole file from
 * ReadPem, which accepts only regular files within a size limit, and pass the bytes to the FromPem
 * of their type. A null result comes with a message in error that names the path.
 */
#include "pem_file.h"

#include <cstdint>
#include <vector>

#include "base/stdio_file.h"

namespace trevlo::pack {
namespace {

constexpr std::int64_t kPemLimit = 1 << 20;

bool ReadPem(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  bool notRegular = false;
  auto file = base::StdioFile::OpenRegular(path, notRegular);
  if (file == nullptr) {
    error = notRegular ? path + " is not a regular file" : "cannot open " + path;
    return false;
  }
  // A failed Seek becomes -1 and shares the refusal below. The limit is tested before the buffer
  // is sized, so a huge file costs no memory; an empty file passes and is left to FromPem.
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

}  // namespace

std::unique_ptr<package::Certificate> LoadCertificate(const std::string& path, std::string& error) {
  std::vector<std::uint8_t> pem;
  if (!ReadPem(path, pem, error))
    return nullptr;
  std::string problem;
  auto certificate = package::Certificate::FromPem(pem, problem);
  if (certificate == nullptr)
    error = path + " " + problem;
  return certificate;
}

std::unique_ptr<package::SigningKey> LoadSigningKey(const std::string& path, std::string& error) {
  std::vector<std::uint8_t> pem;
  if (!ReadPem(path, pem, error))
    return nullptr;
  std::string problem;
  auto key = package::SigningKey::FromPem(pem, problem);
  if (key == nullptr)
    error = path + " " + problem;
  return key;
}

}  // namespace trevlo::pack

#include "formats/package_trailer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace trevlo::formats {

Sha256::Sha256() : context_(EVP_MD_CTX_new()), ok_(context_ != nullptr) {
  if (ok_)
    ok_ = EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(context_);
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (ok_ && !bytes.empty())
    ok_ = EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1;
}

bool Sha256::Finish(PackageTrailer& digest) {
  unsigned int size = 0;
  if (ok_)
    ok_ = EVP_DigestFinal_ex(context_, digest.data(), &size) == 1 && size == digest.size();
  const bool result = ok_;
  ok_ = false;  // a context is finished once
  return result;
}

bool ComputePackageTrailer(const ReadAt& read, std::uint64_t length, PackageTrailer& trailer) {
  std::vector<std::uint8_t> buffer(1 << 16);
  Sha256 sha;
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - done));
    const std::size_t got = read(done, std::span(buffer).first(want));
    if (got != want)
      return false;
    sha.Update(std::span(buffer).first(got));
    done += got;
  }
  return sha.Finish(trailer);
}

}  // namespace trevlo::formats

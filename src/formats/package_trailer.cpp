// The digest functions are marked deprecated in favour of the provider route, which is
// the slower one for a single digest of a known algorithm.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "formats/package_trailer.h"

#include <openssl/sha.h>

#include <algorithm>
#include <vector>

namespace trevlo::formats {

Sha256::Sha256() : context_(new SHA256_CTX), ok_(SHA256_Init(context_) == 1) {}

Sha256::~Sha256() {
  delete context_;
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (ok_ && !bytes.empty())
    ok_ = SHA256_Update(context_, bytes.data(), bytes.size()) == 1;
}

bool Sha256::Finish(PackageTrailer& digest) {
  static_assert(kPackageTrailerSize == SHA256_DIGEST_LENGTH);
  if (ok_)
    ok_ = SHA256_Final(digest.data(), context_) == 1;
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

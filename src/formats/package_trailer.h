#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/read_at.h"

struct SHA256state_st;

namespace trevlo::formats {

// A flash package ends with a 32-byte trailer: the SHA-256 digest of every byte before it.
// The tool does not read it; it lets a packager and a firmware tell a whole package from a
// damaged one.
using PackageTrailer = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kPackageTrailerSize = 32;

// SHA-256 over data handed in pieces, by the library's own digest functions: the generic
// route would fetch the algorithm from a provider first, loading the library's
// configuration, which costs more than hashing a small package.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything handed in; false when the digest could not be computed.
  bool Finish(PackageTrailer& digest);

 private:
  SHA256state_st* context_;
  bool ok_;
};

// The trailer due for the first `length` bytes of a package, read in bounded pieces. False
// when the data ends before `length` bytes or the digest fails.
bool ComputePackageTrailer(const ReadAt& read, std::uint64_t length, PackageTrailer& trailer);

}  // namespace trevlo::formats

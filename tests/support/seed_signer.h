#pragma once

// The fuzz seeds' signer: an RSA-2048 key and a self-signed certificate kept in the repository,
// so that the signed seeds come out byte for byte the same at every run of the seed maker and
// the committed corpus can be checked against it. TEST-ONLY: it signs nothing real, and only
// the fuzz targets trust its certificate. Every other test makes its signers afresh
// (test_signer.h).

#include <cstdint>

#include "support/test_signer.h"

namespace trevlo::test_support {

const TestSigner& SeedSigner();

// The signing time of every signed seed: 2026-12-01 00:00:00 UTC.
inline constexpr std::int64_t kSeedSigningTime = 1796083200;

}  // namespace trevlo::test_support

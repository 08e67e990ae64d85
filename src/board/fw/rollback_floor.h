#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/identity_record.h"

namespace trevlo::board::fw {

// The firmware's own rules against rollback on a board that trusts certificates, applied
// whatever the request's option bits say (the tool's /X skips only the tool's own check):
//
// - the image's version, MajorVersion then MinorVersion, is not below the running firmware's
//   minimum (MinMajorVersion, MinMinorVersion);
// - the package's monotonic count is not below the last one flashed; an equal count is taken
//   only for the very image flashed with it (the same SHA-256), a re-flash;
// - a floor the firmware cannot read, on a board that was flashed, refuses every package:
//   it is never taken for 0.
struct RollbackFloor {
  // Unknown: why, and nothing is flashed.
  std::optional<std::string> unknown;
  std::uint64_t lastCount = 0;
  // The SHA-256 of the image flashed with lastCount; none before the first signed flash (or
  // when the floor came from a record that did not keep it).
  std::optional<std::array<std::uint8_t, 32>> lastImage;
  // The running firmware's minimum version; none without a running identity record.
  std::optional<std::array<std::uint8_t, 2>> minimumVersion;
};

// Judged from the authentication, before the image is read: "" when the count may pass.
std::string CountFloorProblem(const RollbackFloor& rollback, std::uint64_t count);
// Judged once the image's digest is known: an equal count for another image.
std::string RepeatedCountProblem(const RollbackFloor& rollback, std::uint64_t count,
                                 const std::array<std::uint8_t, 32>& imageSha256);
// Judged from the image's identity record.
std::string VersionFloorProblem(const RollbackFloor& rollback,
                                const formats::IdentityRecord& image);

}  // namespace trevlo::board::fw

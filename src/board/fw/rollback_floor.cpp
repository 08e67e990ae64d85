#include "board/fw/rollback_floor.h"

#include <cstdio>

namespace trevlo::board::fw {

std::string CountFloorProblem(const RollbackFloor& rollback, std::uint64_t count) {
  if (rollback.unknown)
    return "the firmware cannot tell the last monotonic count it flashed (" + *rollback.unknown +
           "): it flashes no package until its flash state is restored";
  if (count < rollback.lastCount)
    return "the package's monotonic count " + std::to_string(count) +
           " is below the last flashed, " + std::to_string(rollback.lastCount) +
           ": it would bring back an older firmware";
  return {};
}

std::string RepeatedCountProblem(const RollbackFloor& rollback, std::uint64_t count,
                                 const std::array<std::uint8_t, 32>& imageSha256) {
  if (count != rollback.lastCount || (rollback.lastImage && *rollback.lastImage == imageSha256))
    return {};
  return "the package's monotonic count " + std::to_string(count) +
         " equals the last flashed, but its image is not the one flashed with that count: an "
         "equal count is taken only to flash the very same image again";
}

std::string VersionFloorProblem(const RollbackFloor& rollback,
                                const formats::IdentityRecord& image) {
  if (!rollback.minimumVersion)
    return {};
  const auto& minimum = *rollback.minimumVersion;
  if (image.MajorVersion > minimum[0] ||
      (image.MajorVersion == minimum[0] && image.MinorVersion >= minimum[1]))
    return {};
  char text[16];
  std::snprintf(text, sizeof text, "%u.%02u", unsigned{minimum[0]}, unsigned{minimum[1]});
  return "the image's version " + image.VersionText() +
         " is below the running firmware's minimum " + text +
         ", which this board's firmware enforces whatever the tool's options";
}

}  // namespace trevlo::board::fw

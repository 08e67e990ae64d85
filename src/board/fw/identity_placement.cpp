/*
 * Produces one identity record from the description, or from the source's record when there is
 * one. Minimum versions and checksum are then set on both paths.
 */
#include "board/fw/identity_placement.h"

#include <algorithm>

namespace trevlo::board::fw {

using formats::IdentityRecord;

IdentityRecord BuildIdentityRecord(const description::IdentityDesc& desc,
                                   const std::optional<IdentityRecord>& fromSource) {
  IdentityRecord r;
  if (fromSource) {
    r = *fromSource;
  } else {
    r.SetSignature();
    r.Version = 1;
    r.Size = IdentityRecord::kSize;
    r.SetModelName(desc.model);
    r.PhaseCode = desc.phase;
    r.MajorVersion = desc.major;
    r.MinorVersion = desc.minor;
    r.Revison = desc.revision;
    r.Year = desc.year;
    r.Month = desc.month;
    r.Day = desc.day;
    // A tag longer than the field is cut to fit.
    std::copy_n(desc.tag.begin(), std::min(desc.tag.size(), r.Tag.size()), r.Tag.begin());
  }
  r.MinMajorVersion = desc.minMajor;
  r.MinMinorVersion = desc.minMinor;
  // Follows the field writes so that the sum matches the final values.
  r.FixCheckSum();
  // The cast wraps a sum of 0xFF to 0x00.
  if (desc.brokenChecksum)
    r.CheckSum = static_cast<std::uint8_t>(r.CheckSum + 1);
  return r;
}

}  // namespace trevlo::board::fw

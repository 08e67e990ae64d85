/*
 * Decides whether the packaged firmware image suits the running machine. The identity record is
 * searched for behind the program image, then its model name and its version are tested in that
 * order, and the first test that fails gives the result. A missing record counts as another model.
 */
#include "tool/package_image_check.h"

#include <array>
#include <ostream>

#include "formats/identity_record.h"
#include "tool/signature_scan.h"

namespace trevlo::tool {

std::uint16_t CheckPackageImage(platform::DosFile& ownFile, std::uint16_t minMajorVersion,
                                std::uint16_t minMinorVersion, const base::DynString& modelName,
                                std::ostream& out) {
  using formats::IdentityRecord;
  out << "Program is finding ModelName..." << std::endl;
  std::array<std::uint8_t, IdentityRecord::kSize> block{};
  if (!FindPackageRecord(ownFile, IdentityRecord::kSignature, block).found)
    return kPackageOtherModel;

  const IdentityRecord record = IdentityRecord::Decode(block);
  const base::DynString romModelName(record.ModelName.data(),
                                     static_cast<int>(record.ModelName.size()));
  out << "CurrentModelName = " << modelName.View() << std::endl;
  out << "ROMModelName = " << romModelName.View() << std::endl;
  if (!modelName.ToUpper().Trim().Equals(romModelName.ToUpper().Trim()))
    return kPackageOtherModel;

  out << "ProjectMajorVersion = " << unsigned{record.MajorVersion}
      << ", ProjectMinorVersion = " << unsigned{record.MinorVersion} << std::endl;
  out << "CurBIOSMinMajor = " << minMajorVersion << ", CurBIOSMinMinor = " << minMinorVersion
      << std::endl;
  // The parts are not weighed together: with a minimum of 1.5, version 2.0 gives
  // kPackageVersionTooOld, because its minor 0 is below 5.
  if (record.MajorVersion < minMajorVersion || record.MinorVersion < minMinorVersion)
    return kPackageVersionTooOld;
  return kPackageImageFits;
}

}  // namespace trevlo::tool

#pragma once

#include <cstdint>
#include <iosfwd>

#include "base/dyn_string.h"
#include "platform/dos.h"

namespace trevlo::tool {

// Results of CheckPackageImage.
inline constexpr std::uint16_t kPackageImageFits = 0;
inline constexpr std::uint16_t kPackageVersionTooOld = 1;
inline constexpr std::uint16_t kPackageOtherModel = 2;

// Checks the firmware image packaged in the tool's own file against the running firmware:
// finds the image's identity record behind the program image and compares its model name with
// the running one (letter case and blanks at either end aside) and its project version with
// the running firmware's minimum, major and minor each on its own. Writes its progress lines
// to `out`, each followed by a line end and a flush.
//
// 0: the image fits; 1: same model, but the version is below the minimum; 2: no identity
// record in the package, or one for another model.
std::uint16_t CheckPackageImage(platform::DosFile& ownFile, std::uint16_t minMajorVersion,
                                std::uint16_t minMinorVersion, const base::DynString& modelName,
                                std::ostream& out);

}  // namespace trevlo::tool

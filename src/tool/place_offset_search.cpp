/*
 * Fetches the Place_Offset record from the package and decodes it for the caller.
 */
#include "tool/place_offset_search.h"

#include <array>

#include "tool/signature_scan.h"

namespace trevlo::tool {

bool FindPlaceOffset(platform::DosFile& ownFile, formats::PlaceOffset& record, bool* cutShort) {
  std::array<std::uint8_t, formats::PlaceOffset::kSize> block{};
  const ScanMatch match = FindPackageRecord(ownFile, formats::PlaceOffset::kSignature, block);
  if (!match.found)
    return false;
  record = formats::PlaceOffset::Decode(block);
  // The block keeps its full size and match.length counts the bytes really read, so a smaller
  // length means zero padding.
  if (cutShort != nullptr)
    *cutShort = match.length < block.size();
  return true;
}

}  // namespace trevlo::tool

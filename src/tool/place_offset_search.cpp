#include "tool/place_offset_search.h"

#include <array>

#include "tool/signature_scan.h"

namespace trevlo::tool {

bool FindPlaceOffset(platform::DosFile& ownFile, formats::PlaceOffset& record) {
  std::array<std::uint8_t, formats::PlaceOffset::kSize> block{};
  if (!FindPackageRecord(ownFile, formats::PlaceOffset::kSignature, block).found)
    return false;
  record = formats::PlaceOffset::Decode(block);
  return true;
}

}  // namespace trevlo::tool

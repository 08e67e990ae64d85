#pragma once

#include "formats/place_offset.h"
#include "platform/dos.h"

namespace trevlo::tool {

// Finds the Place_Offset record behind the program image of the tool's own file. True with
// the record decoded into `record`; false, `record` unchanged, when the scan finds none.
bool FindPlaceOffset(platform::DosFile& ownFile, formats::PlaceOffset& record);

}  // namespace trevlo::tool

#pragma once

#include "formats/place_offset.h"
#include "platform/dos.h"

namespace trevlo::tool {

// Finds the Place_Offset record behind the program image of the tool's own file. True with
// the record decoded into `record`; false, `record` unchanged, when the scan finds none. A
// record whose signature is whole but whose other bytes the file does not hold is found, its
// missing bytes 0; `cutShort` (when given) tells whether that was so.
bool FindPlaceOffset(platform::DosFile& ownFile, formats::PlaceOffset& record,
                     bool* cutShort = nullptr);

}  // namespace trevlo::tool

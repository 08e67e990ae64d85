#pragma once

#include <cstdint>
#include <memory>

#include "base/dyn_string.h"
#include "formats/flash_request.h"
#include "formats/guid.h"
#include "formats/place_offset.h"
#include "platform/dos.h"
#include "tool/flash_request_data.h"

namespace trevlo::tool {

// What the tool's entry holds for the length of one run.
struct RunState {
  RequestOptions options;  // /C /X /ME /ALL /GBE /HOLE /PEL
  bool copy = false;       // the executable must be copied to the drive's root
  formats::Guid vendorGuid = formats::FlashRequest::kVendorGuid;
  // The executable's own path as DOS gave it. Held whole, whatever its length: DOS gives at
  // most 49 characters, and a longer path from elsewhere is neither cut nor overflows.
  base::DynString programPath;
  std::unique_ptr<platform::DosFile> ownFile;  // opened "rb"
  std::uint32_t fileLength = 0;
  formats::PlaceOffset placeOffset;
  // Of the running firmware.
  base::DynString modelName;
  std::uint16_t minMajorVersion = 0;
  std::uint16_t minMinorVersion = 0;
  base::DynString requestPath;
};

}  // namespace trevlo::tool

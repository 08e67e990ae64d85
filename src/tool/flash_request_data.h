#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/dyn_string.h"

namespace trevlo::tool {

// The seven command-line options that the flash request carries, one flag each.
struct RequestOptions {
  bool c = false;     // /C
  bool x = false;     // /X
  bool me = false;    // /ME
  bool all = false;   // /ALL; sets the /X bit as well
  bool gbe = false;   // /GBE
  bool hole = false;  // /HOLE
  bool pel = false;   // /PEL
};

// The request's OptionFlags for the options given.
std::uint16_t RequestOptionFlags(const RequestOptions& options);

// The largest data the request's one-byte TotalSize can describe, and so the longest request
// path: 123 characters.
inline constexpr std::size_t kMaxFlashRequestSize = 255;

// Builds the flash request data: the header with the option bits and the Place_Offset
// record's Offset, then the request path in upper case, one UCS-2 code unit per character and
// no terminator. False, `data` unchanged, when the path is too long for TotalSize.
bool BuildFlashRequest(const RequestOptions& options, std::uint32_t offset,
                       const base::DynString& requestPath, std::vector<std::uint8_t>& data);

}  // namespace trevlo::tool

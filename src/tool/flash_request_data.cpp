/*
 * Turns a set of options into flag bits and encodes them with an offset and an upper-cased path as
 * a flash request, refused when it exceeds the size limit.
 */
#include "tool/flash_request_data.h"

#include "formats/flash_request.h"

namespace trevlo::tool {

std::uint16_t RequestOptionFlags(const RequestOptions& options) {
  using formats::FlashRequest;
  std::uint16_t flags = 0;
  if (options.c)
    flags |= FlashRequest::kOptionC;
  // The all option brings x with it: all alone sets both kOptionX and kOptionAll.
  if (options.x || options.all)
    flags |= FlashRequest::kOptionX;
  if (options.me)
    flags |= FlashRequest::kOptionMe;
  if (options.all)
    flags |= FlashRequest::kOptionAll;
  if (options.gbe)
    flags |= FlashRequest::kOptionGbe;
  if (options.hole)
    flags |= FlashRequest::kOptionHole;
  if (options.pel)
    flags |= FlashRequest::kOptionPel;
  return flags;
}

bool BuildFlashRequest(const RequestOptions& options, std::uint32_t offset,
                       const base::DynString& requestPath, std::vector<std::uint8_t>& data) {
  const base::DynString upper = requestPath.ToUpper();
  const formats::FlashRequest request =
      formats::FlashRequest::Make(RequestOptionFlags(options), offset, upper.View());
  // Tested before encoding, so a refusal leaves `data` as it was; a request of exactly the limit
  // passes.
  if (request.DataSize() > kMaxFlashRequestSize)
    return false;
  data = request.Encode();
  return true;
}

}  // namespace trevlo::tool

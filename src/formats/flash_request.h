#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/guid.h"

namespace trevlo::formats {

// The flash request: the data of the UEFI variable through which the tool asks the firmware
// to flash at the next start. The firmware reads it at start-up, opens the named file and
// flashes the capsule found there.
//
//   offset size  field        contents
//   0      1     RequestType  always 2
//   1      2     OptionFlags  u16, the options given (kOption* bits)
//   3      1     TotalSize    low 8 bits of the whole data size, 9 + 2 n
//   4      4     Offset       u32, the Place_Offset record's Offset, unchanged
//   8      1     HeaderEnd    always 0
//   9      2 n   RequestPath  n UCS-2 code units, no terminating zero
struct FlashRequest {
  static constexpr std::size_t kHeaderSize = 9;
  static constexpr std::uint8_t kRequestType = 2;

  // The variable that holds the request.
  static constexpr std::string_view kVariableName = "PelQvUtility";
  // {BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}
  static constexpr Guid kVendorGuid{{0x96, 0xFC, 0xD1, 0xBB, 0x5D, 0x03, 0xE6, 0x41, 0xA7, 0x9C,
                                     0x7C, 0x5F, 0x9D, 0xAC, 0x51, 0x08}};
  // EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS
  static constexpr std::uint32_t kAttributes = 7;

  // OptionFlags bits, one per command-line option.
  static constexpr std::uint16_t kOptionC = 0x0001;
  static constexpr std::uint16_t kOptionX = 0x0002;  // also set by /ALL
  static constexpr std::uint16_t kOptionMe = 0x0004;
  static constexpr std::uint16_t kOptionAll = 0x0008;
  static constexpr std::uint16_t kOptionGbe = 0x0010;
  static constexpr std::uint16_t kOptionHole = 0x0020;
  static constexpr std::uint16_t kOptionPel = 0x8000;

  std::uint8_t RequestType = kRequestType;
  std::uint16_t OptionFlags = 0;
  std::uint8_t TotalSize = 0;
  std::uint32_t Offset = 0;
  std::uint8_t HeaderEnd = 0;
  std::u16string RequestPath;

  // A request for the 8-bit path: each byte becomes the low half of a code unit, and
  // TotalSize is set from the resulting size.
  static FlashRequest Make(std::uint16_t optionFlags, std::uint32_t offset, std::string_view path);

  // 9 + 2 n: the size of the encoded data.
  std::size_t DataSize() const { return kHeaderSize + 2 * RequestPath.size(); }
  std::vector<std::uint8_t> Encode() const;
  // Decodes well-formed data only: at least the header, a whole number of code units,
  // RequestType 2, HeaderEnd 0 and a TotalSize that matches the size. False otherwise, with
  // `out` unchanged.
  static bool Decode(std::span<const std::uint8_t> data, FlashRequest& out);
  // Decodes the fields of any data of at least the header and a whole number of code units,
  // checking nothing else (for a reader that reports what is wrong with a request).
  static bool DecodeFields(std::span<const std::uint8_t> data, FlashRequest& out);

  // RequestPath as 8-bit text (the low half of each code unit).
  std::string PathText() const;

  friend bool operator==(const FlashRequest&, const FlashRequest&) = default;
};

}  // namespace trevlo::formats

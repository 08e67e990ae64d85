#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/guid.h"

namespace trevlo::formats {

// EFI_FIRMWARE_IMAGE_AUTHENTICATION, as a signed package carries it in its capsule's header
// area, right behind the EFI_CAPSULE_HEADER and in front of the image: a monotonic count and
// a WIN_CERTIFICATE_UEFI_GUID whose CertData is a PKCS#7 SignedData (DER) over the image's
// bytes followed by the count's 8 bytes, little-endian, with the signature kept apart from
// them (detached).
//
//   offset size field                           contents
//   0      8    MonotonicCount                  u64
//   8      4    AuthInfo.Hdr.dwLength           u32, the WIN_CERTIFICATE_UEFI_GUID's size:
//                                                24 + the CertData's
//   12     2    AuthInfo.Hdr.wRevision          0x0200
//   14     2    AuthInfo.Hdr.wCertificateType   0x0EF1, WIN_CERT_TYPE_EFI_GUID
//   16     16   AuthInfo.CertType               EFI_CERT_TYPE_PKCS7_GUID
//   32     ...  AuthInfo.CertData               the PKCS#7 signature
struct ImageAuthentication {
  static constexpr std::size_t kFixedSize = 32;          // everything before CertData
  static constexpr std::size_t kCertificateHeader = 24;  // dwLength counts from here
  static constexpr std::uint16_t kRevision = 0x0200;
  static constexpr std::uint16_t kCertTypeEfiGuid = 0x0EF1;
  // {4AAFD29D-68DF-49EE-8AA9-347D375665A7}
  static constexpr Guid kCertTypePkcs7Guid{{0x9D, 0xD2, 0xAF, 0x4A, 0xDF, 0x68, 0xEE, 0x49, 0x8A,
                                            0xA9, 0x34, 0x7D, 0x37, 0x56, 0x65, 0xA7}};

  std::uint64_t MonotonicCount = 0;
  std::uint32_t dwLength = 0;
  std::uint16_t wRevision = kRevision;
  std::uint16_t wCertificateType = kCertTypeEfiGuid;
  Guid CertType = kCertTypePkcs7Guid;
  std::vector<std::uint8_t> CertData;

  // The structure's size in bytes: 8 + dwLength.
  std::size_t Size() const { return 8 + std::size_t{dwLength}; }

  // Decodes `bytes`, which must hold the structure exactly (its size is 8 + dwLength); false,
  // with the reason in `problem`, when they do not, or the header does not name a PKCS#7
  // signature.
  static bool Decode(std::span<const std::uint8_t> bytes, ImageAuthentication& out,
                     std::string& problem);
  // Sets dwLength from CertData and encodes.
  std::vector<std::uint8_t> Encode();

  // The 8 bytes of the count that the signature covers behind the image.
  std::array<std::uint8_t, 8> CountBytes() const;
};

}  // namespace trevlo::formats

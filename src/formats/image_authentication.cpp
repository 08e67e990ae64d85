/*
 * Parses and writes the authentication block of a signed package. Decode checks the size, then the
 * certificate header, its type and the presence of a signature, and describes the first failure in
 * words; verifying the signature is not part of it. Encode is the reverse, and CountBytes supplies
 * the count in the byte order the signed data uses.
 */
#include "formats/image_authentication.h"

#include <algorithm>
#include <cstdio>

#include "formats/little_endian.h"

namespace trevlo::formats {
namespace {

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

}  // namespace

bool ImageAuthentication::Decode(std::span<const std::uint8_t> bytes, ImageAuthentication& out,
                                 std::string& problem) {
  // This has to precede the loads, which read fixed offsets up to byte 31.
  if (bytes.size() < kFixedSize) {
    problem = "the " + std::to_string(bytes.size()) +
              " bytes behind the capsule header are too few for an "
              "EFI_FIRMWARE_IMAGE_AUTHENTICATION (32 bytes and its signature)";
    return false;
  }
  // Fields gather in a local, so a failure leaves the caller's out unchanged and sets only
  // problem.
  ImageAuthentication a;
  a.MonotonicCount = LoadLe64(bytes, 0);
  a.dwLength = LoadLe32(bytes, 8);
  a.wRevision = LoadLe16(bytes, 12);
  a.wCertificateType = LoadLe16(bytes, 14);
  std::copy_n(bytes.begin() + 16, a.CertType.bytes.size(), a.CertType.bytes.begin());
  // dwLength leaves out the 8-byte count: a 100-byte signature has dwLength 124 and Size() 132.
  // Exact equality also rejects trailing bytes.
  if (a.Size() != bytes.size()) {
    problem = "the authentication's dwLength " + std::to_string(a.dwLength) +
              " does not match the " + std::to_string(bytes.size() - 8) +
              " bytes the capsule's header area leaves for its certificate";
    return false;
  }
  if (a.wRevision != kRevision || a.wCertificateType != kCertTypeEfiGuid) {
    problem = "the authentication's certificate has wRevision " + Hex4(a.wRevision) +
              " and wCertificateType " + Hex4(a.wCertificateType) +
              ", not 0x0200 and 0x0EF1 (WIN_CERT_TYPE_EFI_GUID)";
    return false;
  }
  if (a.CertType != kCertTypePkcs7Guid) {
    problem = "the authentication's CertType " + a.CertType.ToString() +
              " is not EFI_CERT_TYPE_PKCS7_GUID " + kCertTypePkcs7Guid.ToString();
    return false;
  }
  // A dwLength of 24 passes the size test with exactly 32 bytes and leaves CertData empty, which
  // is refused here.
  a.CertData.assign(bytes.begin() + kFixedSize, bytes.end());
  if (a.CertData.empty()) {
    problem = "the authentication carries no signature";
    return false;
  }
  out = std::move(a);
  return true;
}

std::vector<std::uint8_t> ImageAuthentication::Encode() {
  // Replaces whatever dwLength held, which is why Encode is not const; the other header fields are
  // written as they stand.
  dwLength = static_cast<std::uint32_t>(kCertificateHeader + CertData.size());
  std::vector<std::uint8_t> bytes(kFixedSize + CertData.size());
  StoreLe64(bytes, 0, MonotonicCount);
  StoreLe32(bytes, 8, dwLength);
  StoreLe16(bytes, 12, wRevision);
  StoreLe16(bytes, 14, wCertificateType);
  std::copy(CertType.bytes.begin(), CertType.bytes.end(), bytes.begin() + 16);
  std::copy(CertData.begin(), CertData.end(), bytes.begin() + kFixedSize);
  return bytes;
}

// Gives the same 8 bytes that Encode places at offset 0.
std::array<std::uint8_t, 8> ImageAuthentication::CountBytes() const {
  std::array<std::uint8_t, 8> bytes{};
  StoreLe64(bytes, 0, MonotonicCount);
  return bytes;
}

}  // namespace trevlo::formats

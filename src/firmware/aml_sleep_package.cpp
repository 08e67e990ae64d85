/*
 * Decodes the first two integers of an AML package without reading outside the span it is given.
 * The package length is decoded first and sets one end that the later reads are checked against.
 * The element count and two constants are then taken in order through a single cursor. Any failure
 * returns early with its status, so the values count only under kDecoded.
 */
#include "firmware/aml_sleep_package.h"

#include <optional>

namespace trevlo::firmware {

namespace {

constexpr std::uint8_t kZeroOp = 0x00;
constexpr std::uint8_t kOneOp = 0x01;
constexpr std::uint8_t kOnesOp = 0xFF;
constexpr std::uint8_t kBytePrefix = 0x0A;
constexpr std::uint8_t kWordPrefix = 0x0B;
constexpr std::uint8_t kDWordPrefix = 0x0C;

// Does no bounds check of its own; the caller must have shown that size bytes exist from at.
std::uint64_t LoadLe(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

// The encoded package length (which counts its own bytes) at aml[at]; nothing when its bytes
// run past the data.
std::optional<std::size_t> PackageLength(std::span<const std::uint8_t> aml, std::size_t at) {
  if (at >= aml.size())
    return std::nullopt;
  const std::uint8_t lead = aml[at];
  const std::size_t following = lead >> 6;
  if (following == 0)
    return lead & 0x3Fu;
  if (at + following >= aml.size())
    return std::nullopt;
  // With bytes 41 02 the top two bits announce one more byte, the low nibble gives 1 and the
  // second byte adds 2 << 4, so the length is 33.
  std::size_t length = lead & 0x0Fu;
  for (std::size_t i = 0; i < following; ++i)
    length |= std::size_t{aml[at + 1 + i]} << (4 + 8 * i);
  return length;
}

}  // namespace

SleepPackage DecodeSleepPackage(std::span<const std::uint8_t> aml, bool wideIntegers) {
  SleepPackage result;
  const std::size_t lengthAt = 1;  // behind the PackageOp
  const std::optional<std::size_t> length = PackageLength(aml, lengthAt);
  // The length counts from its own first byte, so the package ends at 1 + length. For 12 08 04 0A
  // 05 0A 05 00 00 that is 9, and both values decode to 5.
  if (!length || lengthAt + *length > aml.size())
    return result;  // Truncated
  const std::size_t end = lengthAt + *length;
  const std::size_t lengthBytes = 1 + (aml[lengthAt] >> 6);
  std::size_t at = lengthAt + lengthBytes;
  if (at >= end)
    return result;
  const std::uint8_t declared = aml[at++];
  if (declared < 2) {
    result.status = SleepPackage::Status::kTooFewElements;
    return result;
  }
  for (unsigned element = 0; element < 2; ++element) {
    if (at >= end) {
      result.status = SleepPackage::Status::kTooFewElements;
      return result;
    }
    // If the second element fails, values[0] may already be filled.
    const std::uint8_t opcode = aml[at++];
    std::size_t size = 0;
    switch (opcode) {
      case kZeroOp:
        result.values[element] = 0;
        continue;
      case kOneOp:
        result.values[element] = 1;
        continue;
      case kOnesOp:
        result.values[element] = wideIntegers ? ~std::uint64_t{0} : 0xFFFFFFFFu;
        continue;
      case kBytePrefix:
        size = 1;
        break;
      case kWordPrefix:
        size = 2;
        break;
      case kDWordPrefix:
        size = 4;
        break;
      default:
        result.status = SleepPackage::Status::kUnknownEncoding;
        result.element = element;
        result.opcode = opcode;
        return result;
    }
    if (at + size > end) {
      result.status = SleepPackage::Status::kTruncated;
      return result;
    }
    result.values[element] = LoadLe(aml, at, size);
    at += size;
  }
  result.status = SleepPackage::Status::kDecoded;
  return result;
}

}  // namespace trevlo::firmware

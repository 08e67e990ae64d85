#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace trevlo::firmware {

// The first two elements of a sleep-state package, Name (_Sx_, Package () {a, b, ...}): the
// values firmware writes into SLP_TYPa and SLP_TYPb. Each element is an AML integer
// constant in one of its encodings:
//
//   0x00 kZeroOp          0
//   0x01 kOneOp           1
//   0xFF kOnesOp          all ones (64 bits in a table of revision 2 or above, else 32)
//   0x0A kBytePrefix      the next byte
//   0x0B kWordPrefix      the next 2 bytes, little-endian
//   0x0C kDWordPrefix     the next 4 bytes, little-endian
//
// Any other encoding (a name, a method call, a string, ...) is reported, not guessed.
struct SleepPackage {
  enum class Status {
    kDecoded,          // values holds the two elements
    kTooFewElements,   // the package declares or holds fewer than two
    kUnknownEncoding,  // element `element` begins with `opcode`
    kTruncated,        // the package runs past its own length or past the table
  };

  Status status = Status::kTruncated;
  std::array<std::uint64_t, 2> values{};
  unsigned element = 0;
  std::uint8_t opcode = 0;
};

// Decodes the package whose PackageOp (0x12) is aml[0]; `aml` ends where the table ends.
// `wideIntegers`: the table's revision is 2 or above, so Ones is 64 bits.
SleepPackage DecodeSleepPackage(std::span<const std::uint8_t> aml, bool wideIntegers);

}  // namespace trevlo::firmware

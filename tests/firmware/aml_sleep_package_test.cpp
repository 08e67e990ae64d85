// Decoding of a sleep-state package's first two elements from its AML bytes, for the
// encodings a compiler does not emit in the compiled fixture (long package lengths, a
// revision-1 table's Ones) and for packages that end too early.
#include "firmware/aml_sleep_package.h"

#include <gtest/gtest.h>

#include <vector>

namespace trevlo::firmware {
namespace {

TEST(AmlSleepPackage, DecodesOrSaysWhyNot) {
  using Status = SleepPackage::Status;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> aml;  // from the PackageOp
    bool wide;
    Status status;
    std::array<std::uint64_t, 2> values;
  };
  const Case cases[] = {
      {"two-byte package length",
       {0x12, 0x47, 0x00, 0x04, 0x0A, 0x03, 0x01, 0x00},
       false,
       Status::kDecoded,
       {3, 1}},
      {"Ones in a revision-1 table",
       {0x12, 0x04, 0x02, 0xFF, 0xFF},
       false,
       Status::kDecoded,
       {0xFFFFFFFF, 0xFFFFFFFF}},
      {"Ones in a revision-2 table",
       {0x12, 0x04, 0x02, 0xFF, 0x00},
       true,
       Status::kDecoded,
       {~std::uint64_t{0}, 0}},
      {"four declared, one present",
       {0x12, 0x04, 0x04, 0x0A, 0x05},
       false,
       Status::kTooFewElements,
       {0, 0}},
      {"no elements", {0x12, 0x02, 0x00}, false, Status::kTooFewElements, {0, 0}},
      {"a byte constant without its byte",
       {0x12, 0x04, 0x02, 0x01, 0x0A},
       false,
       Status::kTruncated,
       {0, 0}},
      {"a length beyond the table",
       {0x12, 0x10, 0x02, 0x01, 0x01},
       false,
       Status::kTruncated,
       {0, 0}},
      {"nothing behind the PackageOp", {0x12}, false, Status::kTruncated, {0, 0}},
  };
  for (const Case& c : cases) {
    const SleepPackage p = DecodeSleepPackage(c.aml, c.wide);
    EXPECT_EQ(p.status, c.status) << c.what;
    if (c.status == Status::kDecoded) {
      EXPECT_EQ(p.values, c.values) << c.what;
    }
  }
  const SleepPackage second = DecodeSleepPackage(
      std::vector<std::uint8_t>{0x12, 0x07, 0x02, 0x0A, 0x05, 0x0E, 0x01, 0x00}, true);
  EXPECT_EQ(second.status, Status::kUnknownEncoding);  // a QWord constant is not taken
  EXPECT_EQ(second.element, 1u);
  EXPECT_EQ(second.opcode, 0x0E);
}

}  // namespace
}  // namespace trevlo::firmware

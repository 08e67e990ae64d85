#pragma once

#include <iosfwd>

#include "formats/identity_record.h"

namespace trevlo::firmware {

// Writes the record as fourteen labelled lines to `out` (standard output):
//
//   Signature = $CN1368$           Year = 0x07DE (2014)
//   Version = 0x01 (1)             Month = 0x01 (1)
//   Size = 0x40 (64)               Day = 0x09 (9)
//   Model Name = MODEL X1          Tag = TAG01
//   PhaseCode = L                  Reserved = 0x00 0x00 0x00 0x00 0x00 0x00
//   Major Version = 0x02 (2)       CheckSum = 0x5A (90)
//   Minor Version = 0x05 (5)
//   Revison = A
//
// The texts stop at their first NUL; PhaseCode and Revison are written as the one character
// they hold, a NUL included. "Reserved =" shows the six bytes of the Reserved field
// (0x39..0x3E) and stops there, before CheckSum. MinMajorVersion and MinMinorVersion are
// not shown.
void DumpRecord(const formats::IdentityRecord& record, std::ostream& out);

}  // namespace trevlo::firmware

/*
 * Prints an identity record as labelled text, one field per line in record order. Character arrays
 * go through FieldText, single characters straight to the stream, and numbers through the
 * DynString formatters, which show them in hexadecimal and decimal.
 */
#include "firmware/record_dump.h"

#include <ostream>

#include "base/dyn_string.h"

namespace trevlo::firmware {

namespace {

// The size N goes along with the pointer because a field filled to its last byte, such as a
// five-character Tag, holds no terminating NUL to stop at.
template <std::size_t N>
base::DynString FieldText(const std::array<char, N>& field) {
  return base::DynString(field.data(), static_cast<int>(N));
}

}  // namespace

void DumpRecord(const formats::IdentityRecord& record, std::ostream& out) {
  using base::DynString;
  out << "Signature = " << FieldText(record.Signature) << std::endl;
  out << "Version = " << DynString::Describe8(record.Version) << std::endl;
  out << "Size = " << DynString::Describe8(record.Size) << std::endl;
  out << "Model Name = " << FieldText(record.ModelName) << std::endl;
  out << "PhaseCode = " << record.PhaseCode << std::endl;
  out << "Major Version = " << DynString::Describe8(record.MajorVersion) << std::endl;
  out << "Minor Version = " << DynString::Describe8(record.MinorVersion) << std::endl;
  // "Revison" is the record's own field name, spelt so on purpose.
  out << "Revison = " << record.Revison << std::endl;
  out << "Year = " << DynString::Describe16(record.Year) << std::endl;
  out << "Month = " << DynString::Describe8(record.Month) << std::endl;
  out << "Day = " << DynString::Describe8(record.Day) << std::endl;
  out << "Tag = " << FieldText(record.Tag) << std::endl;
  // No blank after the equals sign: each byte in the loop writes its own leading one.
  out << "Reserved =";
  for (const std::uint8_t byte : record.Reserved) {
    out << ' ' << DynString::PrefixedHex2(byte);
  }
  out << std::endl;
  out << "CheckSum = " << DynString::Describe8(record.CheckSum) << std::endl;
}

}  // namespace trevlo::firmware

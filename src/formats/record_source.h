#pragma once

#include <cstdint>
#include <string>

#include "base/dyn_string.h"
#include "formats/identity_record.h"

namespace trevlo::formats {

// An identity record built from the text in which a firmware project defines it: the first
// line that contains "$CN1368$" marks the place, and the thirteen lines behind it hold one
// field each, in record order:
//
//   d + 1  Version       first comma-separated token, a number (0x.., 0.., decimal)
//   d + 2  Size          the same
//   d + 3  ModelName     the text between the first two double quotes, trimmed, at most 32
//   d + 4  PhaseCode     the first character between single quotes
//   d + 5  MajorVersion  first token, EvaluateFieldText
//   d + 6  MinorVersion  the same
//   d + 7  Revison       the first character between single quotes
//   d + 8  Year          first token, EvaluateFieldText, 16 bits
//   d + 9  Month         first token, EvaluateFieldText
//   d + 10 Day           the same
//   d + 11 Tag           the text between the first two double quotes, trimmed, at most 5
//   d + 12 (ignored; Reserved stays zero)
//   d + 13 CheckSum      the whole line, EvaluateFieldText
//
// Missing lines read as empty: numbers become 0, characters NUL, texts empty.
// MinMajorVersion and MinMinorVersion are not in the source and stay zero. Numbers keep
// their low 8 bits (Year its low 16).
//
// False, the destination untouched, when the file cannot be read (a missing file is not
// created) or holds no line with the signature.
bool ParseRecordSource(const std::string& fileName, formats::IdentityRecord& destination);

// The most a record source may hold; a larger one (or anything but a regular file) cannot be
// read (base/bounded_file.h).
inline constexpr std::uint64_t kRecordSourceLimit = std::uint64_t{16} << 20;

// The value of a field's text: one operation at most, the first of '-', '+', '*', '/' that
// the text contains, between the trimmed text before it and the trimmed text behind it;
// otherwise the number itself. Numbers read as far as they go (0x.. hexadecimal, leading 0
// octal, else decimal), so "4-1+1" is 4 - 1 = 3 and "-5" is 5 - 5 = 0. Sums, differences
// and products are taken in 16 bits; a quotient is that of the full values cut to 16 bits,
// and a division by zero gives 0.
std::uint16_t EvaluateFieldText(const base::DynString& text);

}  // namespace trevlo::formats

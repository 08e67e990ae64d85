#pragma once

// Small helpers shared by the files that implement DynString; not for other users.

#include <cstdint>

#include "base/dyn_string.h"

namespace trevlo::base::detail {

// A length or count brought into 0..kMaxLength.
inline std::int16_t ClampLength(long long n) {
  if (n < 0) {
    return 0;
  }
  return n > DynString::kMaxLength ? DynString::kMaxLength : static_cast<std::int16_t>(n);
}

// The blanks of the trim operations: space and tab only.
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Up to n characters of data (stopping at a NUL) as a string of declared length n; the empty
// string without buffer for n <= 0.
inline DynString Take(const char* data, int n) {
  return n > 0 ? DynString(data, n) : DynString();
}

}  // namespace trevlo::base::detail

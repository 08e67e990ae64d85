#pragma once

#include "base/dyn_string.h"
#include "formats/identity_record.h"

namespace trevlo::formats {

// A copy of `text` without trailing '.' characters.
base::DynString StripTrailingDots(base::DynString text);

// The record's model name as every program shows it, and as a board's firmware compares a
// package's model with its own: ModelName up to its first NUL, without leading and trailing
// blanks, then without trailing dots ("  MODEL X1.." gives "MODEL X1").
base::DynString ModelNameOf(const IdentityRecord& record);

}  // namespace trevlo::formats

#include "formats/identity_model_name.h"

namespace trevlo::formats {

base::DynString StripTrailingDots(base::DynString text) {
  if (text.IsEmpty()) {
    return text;
  }
  while (text.Length() != 0 && text.CharAt(text.Length()) == '.') {
    text.Delete(text.Length(), 1);
  }
  return text;
}

base::DynString ModelNameOf(const IdentityRecord& record) {
  return StripTrailingDots(
      base::DynString(record.ModelName.data(), static_cast<int>(record.ModelName.size())).Trim());
}

}  // namespace trevlo::formats

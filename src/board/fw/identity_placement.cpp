#include "board/fw/identity_placement.h"

#include <algorithm>

namespace trevlo::board::fw {

using formats::IdentityRecord;

IdentityRecord BuildIdentityRecord(const description::IdentityDesc& desc,
                                   const std::optional<IdentityRecord>& fromSource) {
  IdentityRecord r;
  if (fromSource) {
    r = *fromSource;
  } else {
    r.SetSignature();
    r.Version = 1;
    r.Size = IdentityRecord::kSize;
    r.SetModelName(desc.model);
    r.PhaseCode = desc.phase;
    r.MajorVersion = desc.major;
    r.MinorVersion = desc.minor;
    r.Revison = desc.revision;
    r.Year = desc.year;
    r.Month = desc.month;
    r.Day = desc.day;
    std::copy_n(desc.tag.begin(), std::min(desc.tag.size(), r.Tag.size()), r.Tag.begin());
  }
  r.MinMajorVersion = desc.minMajor;
  r.MinMinorVersion = desc.minMinor;
  r.FixCheckSum();
  if (desc.brokenChecksum)
    r.CheckSum = static_cast<std::uint8_t>(r.CheckSum + 1);
  return r;
}

std::optional<std::size_t> FindIdentityRecord(std::span<const std::uint8_t> bytes) {
  const std::string_view signature = IdentityRecord::kSignature;
  for (auto it = bytes.begin();
       (it = std::search(it, bytes.end(), signature.begin(), signature.end())) != bytes.end();
       ++it) {
    const auto at = static_cast<std::size_t>(it - bytes.begin());
    if (bytes.size() - at >= IdentityRecord::kSize &&
        IdentityRecord::CheckSumOk(bytes.subspan(at).first<IdentityRecord::kSize>()))
      return at;
  }
  return std::nullopt;
}

std::string ModelText(const IdentityRecord& record) {
  const std::string name = record.ModelNameText();
  const auto first = name.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  std::string text = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  // Trailing dots go after the blanks, and only they: "MODEL X1 ." gives "MODEL X1 ".
  while (!text.empty() && text.back() == '.')
    text.pop_back();
  return text;
}

}  // namespace trevlo::board::fw

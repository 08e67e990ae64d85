#include "formats/capsule_result.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "formats/little_endian.h"

namespace trevlo::formats {

namespace {

// Header fields.
constexpr std::size_t kTotalSize = 0;
// 4: a reserved double word, 0.
constexpr std::size_t kGuid = 8;
constexpr std::size_t kProcessed = 24;
constexpr std::size_t kStatus = 40;
// Trailer fields.
constexpr std::size_t kSignature = 48;
constexpr std::size_t kVersion = 56;
constexpr std::size_t kOutcome = 58;
constexpr std::size_t kBefore = 60;
constexpr std::size_t kAfter = 76;
constexpr std::size_t kReasonLength = 92;

constexpr std::string_view kEntryPrefix = "Capsule";

bool Printable(std::uint8_t byte) {
  return byte >= 0x20 && byte < 0x7F;
}

void StoreText(std::span<std::uint8_t> bytes, std::size_t offset, std::string_view text,
               std::size_t size) {
  const std::size_t n = std::min(text.size(), size);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    bytes[offset + i] = Printable(c) ? c : '?';
  }
}

// A NUL-padded text field: printable bytes, then zeros only.
std::optional<std::string> LoadText(std::span<const std::uint8_t> bytes, std::size_t offset,
                                    std::size_t size) {
  std::string text;
  std::size_t i = 0;
  for (; i < size && bytes[offset + i] != 0; ++i) {
    if (!Printable(bytes[offset + i]))
      return std::nullopt;
    text.push_back(static_cast<char>(bytes[offset + i]));
  }
  for (; i < size; ++i) {
    if (bytes[offset + i] != 0)
      return std::nullopt;
  }
  return text;
}

std::array<std::uint8_t, EfiTime::kSize> EncodeTime(const EfiTime& t) {
  std::array<std::uint8_t, EfiTime::kSize> b{};
  StoreLe16(b, 0, t.Year);
  b[2] = t.Month;
  b[3] = t.Day;
  b[4] = t.Hour;
  b[5] = t.Minute;
  b[6] = t.Second;
  StoreLe32(b, 8, t.Nanosecond);
  StoreLe16(b, 12, static_cast<std::uint16_t>(t.TimeZone));
  b[14] = t.Daylight;
  return b;
}

EfiTime DecodeTime(std::span<const std::uint8_t> b) {
  EfiTime t;
  t.Year = LoadLe16(b, 0);
  t.Month = b[2];
  t.Day = b[3];
  t.Hour = b[4];
  t.Minute = b[5];
  t.Second = b[6];
  t.Nanosecond = LoadLe32(b, 8);
  t.TimeZone = static_cast<std::int16_t>(LoadLe16(b, 12));
  t.Daylight = b[14];
  return t;
}

}  // namespace

EfiTime EfiTime::FromUnixTime(std::int64_t seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  EfiTime t;
  t.Year = static_cast<std::uint16_t>(std::clamp<std::int64_t>(year, 0, 0xFFFF));
  t.Month = static_cast<std::uint8_t>(month);
  t.Day = static_cast<std::uint8_t>(day);
  t.Hour = static_cast<std::uint8_t>(rest / 3600);
  t.Minute = static_cast<std::uint8_t>(rest / 60 % 60);
  t.Second = static_cast<std::uint8_t>(rest % 60);
  t.TimeZone = 0;
  return t;
}

bool EfiTime::Valid() const {
  return Year >= 1900 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 && Day <= 31 &&
         Hour <= 23 && Minute <= 59 && Second <= 59 && Nanosecond <= 999999999 &&
         (TimeZone == kUnspecifiedTimeZone || (TimeZone >= -1440 && TimeZone <= 1440));
}

std::string EfiTime::Text() const {
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{Year}, unsigned{Month},
                unsigned{Day}, unsigned{Hour}, unsigned{Minute}, unsigned{Second});
  std::string out = text;
  if (TimeZone == kUnspecifiedTimeZone)
    return out;
  if (TimeZone == 0)
    return out + "Z";
  const int minutes = TimeZone < 0 ? -TimeZone : TimeZone;
  std::snprintf(text, sizeof text, "%c%02d:%02d", TimeZone < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return out + text;
}

std::vector<std::uint8_t> CapsuleResult::Encode() const {
  const std::size_t reasonLength = std::min(reason.size(), kMaxReasonLength);
  std::vector<std::uint8_t> data(kReasonOffset + reasonLength, 0);
  const std::span<std::uint8_t> b(data);
  StoreLe32(b, kTotalSize, static_cast<std::uint32_t>(data.size()));
  std::copy(CapsuleGuid.bytes.begin(), CapsuleGuid.bytes.end(), data.begin() + kGuid);
  const auto time = EncodeTime(CapsuleProcessed);
  std::copy(time.begin(), time.end(), data.begin() + kProcessed);
  StoreLe64(b, kStatus, CapsuleStatus);
  std::copy(kTrailerSignature.begin(), kTrailerSignature.end(), data.begin() + kSignature);
  StoreLe16(b, kVersion, kTrailerVersion);
  data[kOutcome] = static_cast<std::uint8_t>(outcome);
  StoreText(b, kBefore, versionBefore, kVersionSize);
  StoreText(b, kAfter, versionAfter, kVersionSize);
  StoreLe16(b, kReasonLength, static_cast<std::uint16_t>(reasonLength));
  StoreText(b, kReasonOffset, reason, reasonLength);
  return data;
}

std::optional<CapsuleResult> CapsuleResult::Decode(std::span<const std::uint8_t> data,
                                                   std::string& problem) {
  if (data.size() < kHeaderSize) {
    problem = "it holds " + std::to_string(data.size()) + " bytes, fewer than the " +
              std::to_string(kHeaderSize) + " of EFI_CAPSULE_RESULT_VARIABLE_HEADER";
    return std::nullopt;
  }
  if (const std::uint32_t total = LoadLe32(data, kTotalSize); total != data.size()) {
    problem = "its VariableTotalSize " + std::to_string(total) + " is not its size " +
              std::to_string(data.size());
    return std::nullopt;
  }
  CapsuleResult r;
  std::copy(data.begin() + kGuid, data.begin() + kGuid + 16, r.CapsuleGuid.bytes.begin());
  r.CapsuleProcessed = DecodeTime(data.subspan(kProcessed, EfiTime::kSize));
  r.CapsuleStatus = LoadLe64(data, kStatus);
  const bool signed_ =
      data.size() >= kSignature + kTrailerSignature.size() &&
      std::equal(kTrailerSignature.begin(), kTrailerSignature.end(), data.begin() + kSignature);
  if (!signed_ || data.size() < kReasonOffset || LoadLe16(data, kVersion) != kTrailerVersion) {
    // Another capsule's result, or a later trailer this reader does not know.
    r.hasTrailer = false;
    r.outcome = r.CapsuleStatus == kSuccess ? Outcome::kFlashed : Outcome::kRefused;
    return r;
  }
  const std::uint8_t outcome = data[kOutcome];
  if (outcome != static_cast<std::uint8_t>(Outcome::kFlashed) &&
      outcome != static_cast<std::uint8_t>(Outcome::kRefused)) {
    problem = "its trailer's Outcome " + std::to_string(outcome) + " is neither 1 nor 2";
    return std::nullopt;
  }
  r.outcome = static_cast<Outcome>(outcome);
  const std::optional<std::string> before = LoadText(data, kBefore, kVersionSize);
  const std::optional<std::string> after = LoadText(data, kAfter, kVersionSize);
  if (!before || !after) {
    problem = "its trailer's versions are not NUL-padded ASCII text";
    return std::nullopt;
  }
  r.versionBefore = *before;
  r.versionAfter = *after;
  const std::size_t reasonLength = LoadLe16(data, kReasonLength);
  if (reasonLength > kMaxReasonLength || kReasonOffset + reasonLength != data.size()) {
    problem = "its trailer's ReasonLength " + std::to_string(reasonLength) +
              " does not end the data at its size " + std::to_string(data.size());
    return std::nullopt;
  }
  const auto reason = data.subspan(kReasonOffset, reasonLength);
  if (!std::all_of(reason.begin(), reason.end(), Printable)) {
    problem = "its trailer's reason is not printable ASCII text";
    return std::nullopt;
  }
  r.reason.assign(reason.begin(), reason.end());
  return r;
}

std::string CapsuleResult::EntryName(unsigned index) {
  char text[16];
  std::snprintf(text, sizeof text, "Capsule%04X", index & 0xFFFF);
  return text;
}

std::optional<unsigned> CapsuleResult::EntryIndex(std::string_view name) {
  if (name.size() != kEntryPrefix.size() + 4 || name.substr(0, kEntryPrefix.size()) != kEntryPrefix)
    return std::nullopt;
  unsigned index = 0;
  for (const char c : name.substr(kEntryPrefix.size())) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      return std::nullopt;
    index = index * 16 + digit;
  }
  return index;
}

std::vector<std::uint8_t> CapsuleResult::NameData(std::string_view name) {
  std::vector<std::uint8_t> data;
  for (const char c : name) {
    data.push_back(static_cast<std::uint8_t>(c));
    data.push_back(0);
  }
  return data;
}

std::optional<std::string> CapsuleResult::NameFromData(std::span<const std::uint8_t> data) {
  if (data.size() % 2 != 0)
    return std::nullopt;
  std::string name;
  for (std::size_t i = 0; i < data.size(); i += 2) {
    if (data[i + 1] != 0 || !Printable(data[i]))
      return std::nullopt;
    name.push_back(static_cast<char>(data[i]));
  }
  return name;
}

std::string CapsuleResult::StatusName(std::uint64_t status) {
  struct Name {
    std::uint64_t code;
    const char* name;
  };
  static constexpr std::uint64_t kError = 0x8000000000000000ull;
  static constexpr Name kNames[] = {
      {kSuccess, "EFI_SUCCESS"},
      {kError | 1, "EFI_LOAD_ERROR"},
      {kError | 2, "EFI_INVALID_PARAMETER"},
      {kError | 3, "EFI_UNSUPPORTED"},
      {kError | 5, "EFI_BUFFER_TOO_SMALL"},
      {kError | 6, "EFI_NOT_READY"},
      {kError | 7, "EFI_DEVICE_ERROR"},
      {kError | 8, "EFI_WRITE_PROTECTED"},
      {kError | 9, "EFI_OUT_OF_RESOURCES"},
      {kError | 14, "EFI_NOT_FOUND"},
      {kError | 21, "EFI_ABORTED"},
      {kError | 25, "EFI_INCOMPATIBLE_VERSION"},
      {kError | 26, "EFI_SECURITY_VIOLATION"},
  };
  for (const Name& n : kNames) {
    if (n.code == status)
      return n.name;
  }
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(status));
  return text;
}

std::string CapsuleResult::OutcomeText() const {
  if (!hasTrailer)
    return CapsuleStatus == kSuccess ? "succeeded" : "failed";
  return outcome == Outcome::kFlashed ? "flashed" : "refused";
}

}  // namespace trevlo::formats

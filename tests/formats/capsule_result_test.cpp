#include "formats/capsule_result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trevlo::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A refusal recorded at 2027-01-03 22:50:07 UTC, laid out by hand from the documented offsets
// (docs/firmware-side.md): what the reference firmware's flasher writes too.
Bytes RefusalBytes() {
  Bytes b(94 + 6, 0);
  b[0] = 100;  // VariableTotalSize
  const Guid capsule = *Guid::Parse("6F3B7A52-94C1-4E0D-8A27-5D1C9E40B3F6");
  std::copy(capsule.bytes.begin(), capsule.bytes.end(), b.begin() + 8);
  b[24] = 2027 & 0xFF;  // EFI_TIME.Year
  b[25] = 2027 >> 8;
  b[26] = 1;   // Month
  b[27] = 3;   // Day
  b[28] = 22;  // Hour
  b[29] = 50;  // Minute
  b[30] = 7;   // Second
  // Nanosecond 0, TimeZone 0 (UTC), Daylight 0.
  const Bytes status = {0x15, 0, 0, 0, 0, 0, 0, 0x80};  // EFI_ABORTED
  std::copy(status.begin(), status.end(), b.begin() + 40);
  const std::string signature = "TRVLRSLT";
  std::copy(signature.begin(), signature.end(), b.begin() + 48);
  b[56] = 1;  // TrailerVersion
  b[58] = 2;  // refused
  const std::string before = "L1.00";
  std::copy(before.begin(), before.end(), b.begin() + 60);
  std::copy(before.begin(), before.end(), b.begin() + 76);
  b[92] = 6;  // ReasonLength
  const std::string reason = "model!";
  std::copy(reason.begin(), reason.end(), b.begin() + 94);
  return b;
}

CapsuleResult Refusal() {
  CapsuleResult r;
  r.CapsuleGuid = *Guid::Parse("6F3B7A52-94C1-4E0D-8A27-5D1C9E40B3F6");
  r.CapsuleProcessed = EfiTime::FromUnixTime(1799016607);  // 2027-01-03 22:50:07 UTC
  r.CapsuleStatus = CapsuleResult::kAborted;
  r.outcome = CapsuleResult::Outcome::kRefused;
  r.versionBefore = r.versionAfter = "L1.00";
  r.reason = "model!";
  return r;
}

TEST(CapsuleResultTest, TheLayoutIsTheDocumentedOneBothWays) {
  EXPECT_EQ(Refusal().Encode(), RefusalBytes());
  std::string problem;
  const std::optional<CapsuleResult> r = CapsuleResult::Decode(RefusalBytes(), problem);
  ASSERT_TRUE(r) << problem;
  EXPECT_TRUE(r->hasTrailer);
  EXPECT_EQ(r->OutcomeText(), "refused");
  EXPECT_EQ(CapsuleResult::StatusName(r->CapsuleStatus), "EFI_ABORTED");
  EXPECT_EQ(r->CapsuleProcessed.Text(), "2027-01-03T22:50:07Z");
  EXPECT_EQ(r->versionAfter, "L1.00");
  EXPECT_EQ(r->reason, "model!");
  EXPECT_EQ(r->CapsuleGuid, Refusal().CapsuleGuid);
  EXPECT_EQ(CapsuleResult::kReportGuid.ToString(), "{39B68C46-F7FB-441B-B6EC-16B0F69821F3}");
}

// What the encoder is given is bounded and made printable, so that what it writes decodes.
TEST(CapsuleResultTest, LongAndUnprintableTextIsCutAndReplaced) {
  CapsuleResult r = Refusal();
  r.reason = std::string(2000, 'x') + "\n";
  r.versionBefore = "L1.00\x01 and a version text far too long";
  const Bytes data = r.Encode();
  EXPECT_EQ(data.size(), CapsuleResult::kMaxSize);
  std::string problem;
  const auto back = CapsuleResult::Decode(data, problem);
  ASSERT_TRUE(back) << problem;
  EXPECT_EQ(back->reason, std::string(1024, 'x'));
  EXPECT_EQ(back->versionBefore, "L1.00? and a ver");  // 16 bytes
}

TEST(CapsuleResultTest, DecodeRefusesWhatIsNoResultAndTakesOtherCapsulesResults) {
  const auto changed = [](std::size_t at, std::uint8_t value) {
    Bytes b = RefusalBytes();
    b[at] = value;
    return b;
  };
  struct Case {
    const char* what;
    Bytes data;
    const char* problem;  // nullptr: decodes
  };
  Bytes shortened = RefusalBytes();
  shortened.resize(47);
  Bytes longer = RefusalBytes();
  longer.push_back('!');
  longer[0] = 101;  // the total size follows, the reason length does not
  // Another firmware's result for an FMP capsule: the header and its own record behind it.
  Bytes other(48 + 40, 0);
  other[0] = 88;
  const Case cases[] = {
      {"shorter than the header", shortened, "fewer than the 48"},
      {"total size not the size", changed(0, 99), "VariableTotalSize 99 is not its size 100"},
      {"outcome unknown", changed(58, 3), "Outcome 3"},
      {"version not NUL-padded", changed(70, 'x'), "versions"},
      {"reason longer than its length", longer, "ReasonLength 6"},
      {"reason unprintable", changed(95, 0x07), "printable"},
      {"another capsule's result", other, nullptr},
      {"a later trailer", changed(56, 2), nullptr},
  };
  for (const Case& c : cases) {
    std::string problem;
    const std::optional<CapsuleResult> r = CapsuleResult::Decode(c.data, problem);
    if (c.problem == nullptr) {
      ASSERT_TRUE(r) << c.what << ": " << problem;
      EXPECT_FALSE(r->hasTrailer) << c.what;
      continue;
    }
    EXPECT_FALSE(r) << c.what;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
}

TEST(CapsuleResultTest, EntryNamesAndTheNamesTheVariablesHold) {
  EXPECT_EQ(CapsuleResult::EntryName(0), "Capsule0000");
  EXPECT_EQ(CapsuleResult::EntryName(0xABC), "Capsule0ABC");
  const struct {
    const char* name;
    std::optional<unsigned> index;
  } cases[] = {{"Capsule0003", 3},
               {"Capsule00ff", 0xFF},
               {"Capsule003", std::nullopt},
               {"Capsule0003x", std::nullopt},
               {"capsule0003", std::nullopt},
               {"Capsule00G3", std::nullopt},
               {"CapsuleLast", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(CapsuleResult::EntryIndex(c.name), c.index) << c.name;

  const Bytes data = CapsuleResult::NameData("Capsule0001");
  EXPECT_EQ(data.size(), 22u);  // no terminator
  EXPECT_EQ(CapsuleResult::NameFromData(data), "Capsule0001");
  EXPECT_EQ(CapsuleResult::NameFromData(Bytes{'C', 0, 'a'}), std::nullopt);
  EXPECT_EQ(CapsuleResult::NameFromData(Bytes{'C', 1}), std::nullopt);
}

TEST(CapsuleResultTest, TimesAreCalendarDates) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {4107542400, "2100-03-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EfiTime::FromUnixTime(c.seconds).Text(), c.text) << c.seconds;
    EXPECT_TRUE(EfiTime::FromUnixTime(c.seconds).Valid()) << c.seconds;
  }
  EfiTime t = EfiTime::FromUnixTime(0);
  t.TimeZone = EfiTime::kUnspecifiedTimeZone;
  EXPECT_EQ(t.Text(), "1970-01-01T00:00:00");
  t.TimeZone = -90;
  EXPECT_EQ(t.Text(), "1970-01-01T00:00:00-01:30");
}

}  // namespace
}  // namespace trevlo::formats

/*
 * Builds small packages in memory, runs CheckPackageImage over them and compares its result code
 * and printed lines. Package() makes the usual layout with one identity record, and RunCheck()
 * supplies the file and the output stream. The cases cover the model comparison, the version
 * minimum and which record in the file is the one that counts.
 */
#include "tool/package_image_check.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/memory_file.h"
#include "support/package_bytes.h"

namespace trevlo::tool {
namespace {

using test_support::MemoryFile;
using test_support::PackageBytes;

// A package whose image holds one identity record behind 0xFF filler.
std::vector<std::uint8_t> Package(std::string_view model, std::uint8_t major, std::uint8_t minor) {
  PackageBytes package;
  // The Place_Offset record takes 23 bytes, so the capsule starts at 1024 + 23 = 1047. The image
  // is 0x200 bytes: 0x100 of filler, the 64-byte record and 0xC0 more of filler. Then come 32 zero
  // bytes in the trailer's place.
  const std::uint32_t capsule = static_cast<std::uint32_t>(package.size() + 23);
  package.PlaceOffset(capsule, "TOOL").Capsule(0x200).Fill(0x100).Identity(model, major, minor);
  package.Fill(0x200 - 0x100 - 64).Fill(32, 0);
  return package.bytes();
}

struct Check {
  std::uint16_t result;
  std::string output;
};

// Each call has its own file and stream, so neither the read position nor earlier output carries
// over.
Check RunCheck(const std::vector<std::uint8_t>& bytes, std::uint16_t minMajor,
               std::uint16_t minMinor, const char* runningModel) {
  MemoryFile file(bytes);
  std::ostringstream out;
  const std::uint16_t result = CheckPackageImage(file, minMajor, minMinor, runningModel, out);
  return {result, out.str()};
}

TEST(PackageImageCheckTest, WritesItsProgressLinesExactly) {
  const Check fits = RunCheck(Package("TR-B450 PRO", 2, 5), 1, 0, "TR-B450 PRO");
  EXPECT_EQ(fits.result, kPackageImageFits);
  EXPECT_EQ(fits.output,
            "Program is finding ModelName...\n"
            "CurrentModelName = TR-B450 PRO\n"
            "ROMModelName = TR-B450 PRO\n"
            "ProjectMajorVersion = 2, ProjectMinorVersion = 5\n"
            "CurBIOSMinMajor = 1, CurBIOSMinMinor = 0\n");

  // With another model the output stops after the two names, so no version is shown for an image
  // that does not belong to the board.
  const Check other = RunCheck(Package("TR-X570", 2, 5), 1, 0, "TR-B450 PRO");
  EXPECT_EQ(other.result, kPackageOtherModel);
  EXPECT_EQ(other.output,
            "Program is finding ModelName...\n"
            "CurrentModelName = TR-B450 PRO\n"
            "ROMModelName = TR-X570\n");
}

TEST(PackageImageCheckTest, ModelNamesCompareWithoutCaseAndOuterBlanks) {
  struct Case {
    const char* running;
    const char* rom;
    std::uint16_t result;
  };
  // The last pair fills all 32 characters of the name field, leaving no room for a terminating
  // NUL.
  const Case cases[] = {
      {"tr-b450 pro", "TR-B450 PRO", kPackageImageFits},
      {"TR-B450", " \tTR-B450\t ", kPackageImageFits},
      {"TR-B450", "TR-B 450", kPackageOtherModel},  // inner blanks count
      {"TR-B450", "TR-B450.", kPackageOtherModel},  // the running name lost its trailing dots
      {"TR-B450", "TR-B4500", kPackageOtherModel},
      {"", "", kPackageImageFits},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", kPackageImageFits},
  };
  for (const Case& c : cases) {
    // The minimum 0.0 accepts any version, so a refusal here can come only from the names.
    const Check check = RunCheck(Package(c.rom, 1, 0), 0, 0, c.running);
    EXPECT_EQ(check.result, c.result) << c.running << " / " << c.rom;
    // The names are printed as they stand.
    EXPECT_NE(check.output.find("ROMModelName = " + std::string(c.rom) + "\n"), std::string::npos);
    EXPECT_NE(check.output.find("CurrentModelName = " + std::string(c.running) + "\n"),
              std::string::npos);
    // The version lines follow only when the names are equal.
    EXPECT_EQ(check.output.find("ProjectMajorVersion = ") != std::string::npos,
              c.result != kPackageOtherModel);
  }
}

TEST(PackageImageCheckTest, MajorAndMinorAreEachCheckedAgainstTheMinimum) {
  struct Case {
    std::uint8_t major, minor;
    std::uint16_t minMajor, minMinor;
    std::uint16_t result;
  };
  // The two parts are not compared as one version: 2.5 fails the minimum 1.10, since 5 is below 10
  // although 2 is above 1. The minimum 256 is more than a record's byte can hold; cut to 8 bits it
  // would be 0 and 3.0 would pass.
  const Case cases[] = {
      {1, 0, 0, 0, kPackageImageFits},         {1, 5, 1, 5, kPackageImageFits},
      {2, 5, 1, 10, kPackageVersionTooOld},    {0, 20, 1, 0, kPackageVersionTooOld},
      {255, 255, 255, 255, kPackageImageFits}, {3, 0, 256, 0, kPackageVersionTooOld},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunCheck(Package("M", c.major, c.minor), c.minMajor, c.minMinor, "M").result,
              c.result)
        << int{c.major} << "." << int{c.minor} << " vs " << c.minMajor << "." << c.minMinor;
}

TEST(PackageImageCheckTest, NoRecordBehindTheProgramImageIsAnotherModel) {
  PackageBytes package;  // its program image holds the signature, which does not count
  package.PlaceOffset(0, "TOOL").Fill(300);
  const Check check = RunCheck(package.bytes(), 0, 0, "M");
  EXPECT_EQ(check.result, kPackageOtherModel);
  // Neither model name is printed when no record is found.
  EXPECT_EQ(check.output, "Program is finding ModelName...\n");
}

TEST(PackageImageCheckTest, OnlyTheFirstRecordFoundCounts) {
  PackageBytes package;
  package.PlaceOffset(0, "TOOL").Fill(100).Identity("OTHER", 1, 0).Fill(10).Identity("M", 1, 0);
  // The second record names the running model and would fit, so this result shows that the search
  // does not go on after a mismatch.
  EXPECT_EQ(RunCheck(package.bytes(), 0, 0, "M").result, kPackageOtherModel);
}

}  // namespace
}  // namespace trevlo::tool

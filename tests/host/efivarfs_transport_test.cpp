// UEFI variables through efivarfs, on a directory standing in for the mount.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_system.h"
#include "firmware/capsule_result_reader.h"
#include "formats/capsule_result.h"
#include "host/efivarfs_transport.h"

namespace trevlo::host::testing {
namespace {

using Status = platform::VariableTransport::Status;

// {BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}
constexpr std::array<std::uint8_t, 16> kGuid = {0x96, 0xFC, 0xD1, 0xBB, 0x5D, 0x03, 0xE6, 0x41,
                                                0xA7, 0x9C, 0x7C, 0x5F, 0x9D, 0xAC, 0x51, 0x08};
// The first three groups of the GUID are stored low byte first, so 96 FC D1 BB reads bbd1fc96; the
// last eight bytes keep their order.
constexpr const char* kFile = "PelQvUtility-bbd1fc96-035d-41e6-a79c-7c5f9dac5108";

struct Efivarfs : ::testing::Test {
  std::string Path() const { return directory + "/" + kFile; }
  // Reads the file directly, past the fake, so the journal gets no entry. The result starts with
  // the four attribute bytes.
  std::string Content() const {
    std::ifstream in(Path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Naming the directory makes the fake treat files created in it as new variables, immutable from
  // the start.
  Efivarfs() { system.efivarsDirectory = directory; }
  TempDir temp;
  // Members are initialized in the order declared: temp must come before directory, and system,
  // log and directory before transport.
  std::string directory = temp.Mkdir("efivars");
  FakeSystem system;
  AccessLog log{nullptr};
  EfivarfsTransport transport{system, log, directory};
  const std::vector<std::uint8_t> request{0x02, 0x01, 0x80, 0x0B, 0x00, 0x01,
                                          0x00, 0x00, 0x00, 0x5C, 0x00};
};

TEST(EfivarfsNameTest, NameAndLowerCaseGuid) {
  EXPECT_EQ(EfivarfsTransport::FileName("PelQvUtility", kGuid), kFile);
  // The Latin-1 byte E9 becomes the two UTF-8 bytes C3 A9, which is why five bytes are compared
  // for four characters.
  EXPECT_EQ(EfivarfsTransport::FileName("Caf\xE9", kGuid)->substr(0, 5), "Caf\xC3\xA9");
  EXPECT_FALSE(EfivarfsTransport::FileName("", kGuid));
  // A slash would split the file name into a directory and a file.
  EXPECT_FALSE(EfivarfsTransport::FileName("a/b", kGuid));
}

TEST_F(Efivarfs, ANewVariableIsAttributesAndDataInOneWrite) {
  ASSERT_EQ(transport.Set("PelQvUtility", kGuid, 7, request), Status::kSuccess);
  // efivarfs takes each write as a whole variable, so the 4 attribute bytes and 11 data bytes must
  // go out as one write of 15.
  EXPECT_EQ(system.writeSizes, std::vector<std::size_t>{4 + request.size()});
  EXPECT_EQ(Content(),
            std::string("\x07\x00\x00\x00", 4) + std::string(request.begin(), request.end()));

  std::uint32_t attributes = 0, size = 0;
  std::vector<std::uint8_t> data(64);
  ASSERT_EQ(transport.Get("PelQvUtility", kGuid, attributes, data, size), Status::kSuccess);
  EXPECT_EQ(attributes, 7u);
  ASSERT_EQ(size, request.size());
  EXPECT_TRUE(std::equal(request.begin(), request.end(), data.begin()));
  // Four bytes cannot hold the 11 of data; the call still reports the size needed, so a caller can
  // try again.
  std::vector<std::uint8_t> small(4);
  EXPECT_EQ(transport.Get("PelQvUtility", kGuid, attributes, small, size), Status::kBufferTooSmall);
  EXPECT_EQ(size, request.size());
  EXPECT_EQ(transport.Get("Missing", kGuid, attributes, data, size), Status::kNotFound);
}

TEST_F(Efivarfs, AFailedWriteRemovesOnlyTheFileItCreated) {
  // The fake lets the open create the file and fails the write after it, which leaves an empty
  // file to clean up.
  system.writeErrors[Path()] = ENOSPC;  // a full store: the firmware refused the data
  EXPECT_EQ(transport.Set("PelQvUtility", kGuid, 7, request), Status::kOutOfResources);
  // The new file, immutable from its creation, is gone: no empty entry that reads fail on.
  EXPECT_FALSE(std::filesystem::exists(Path()));
  EXPECT_THAT(log.problems().back(), ::testing::HasSubstr("writing " + std::string(kFile)));
  std::uint32_t attributes = 0, size = 0;
  std::vector<std::uint8_t> data(64);
  EXPECT_EQ(transport.Get("PelQvUtility", kGuid, attributes, data, size), Status::kNotFound);
  system.writeErrors.erase(Path());
  ASSERT_EQ(transport.Set("PelQvUtility", kGuid, 7, request), Status::kSuccess);
  // Empty data deletes the variable, so the next part starts without a file.
  ASSERT_EQ(transport.Set("PelQvUtility", kGuid, 7, {}), Status::kSuccess);

  // The length is given because the text holds zero bytes, at which a plain C string would end.
  temp.Write("efivars/" + std::string(kFile), std::string("\x07\x00\x00\x00old", 7));
  system.writeErrors[Path()] = ENOSPC;
  EXPECT_EQ(transport.Set("PelQvUtility", kGuid, 7, request), Status::kOutOfResources);
  // The open must not truncate either, or the old data would be lost before the write is refused.
  EXPECT_EQ(Content().substr(4), "old");  // the existing variable stays
}

TEST_F(Efivarfs, AnImmutableVariableIsWrittenAndMadeImmutableAgain) {
  temp.Write("efivars/" + std::string(kFile), std::string("\x07\x00\x00\x00old", 7));
  // The file was written past the fake, so its flag has to be set by hand.
  system.fileFlags[Path()] = EfivarfsTransport::kImmutable;
  ASSERT_EQ(transport.Set("PelQvUtility", kGuid, 7, request), Status::kSuccess);
  EXPECT_EQ(Content().substr(4), std::string(request.begin(), request.end()));
  EXPECT_EQ(system.fileFlags[Path()], EfivarfsTransport::kImmutable);
  // The flag was cleared before the file was opened for the write.
  const auto& calls = system.calls;
  // The journal shows the flag-setting ioctl by its number. The first match is the clearing one,
  // since the flag is put back after the write.
  const auto cleared = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.find("0x40086602") != std::string::npos;
  });
  const auto written = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.rfind("Write ", 0) == 0;
  });
  // If no such ioctl was made, cleared stands at the end of the journal and the comparison fails.
  EXPECT_LT(cleared, written);
}

TEST_F(Efivarfs, EmptyDataDeletesTheVariable) {
  EXPECT_EQ(transport.Set("PelQvUtility", kGuid, 7, {}), Status::kNotFound);
  ASSERT_EQ(transport.Set("PelQvUtility", kGuid, 7, request), Status::kSuccess);
  // The fake refuses to unlink an immutable file, so the deletion succeeds only if the flag is
  // cleared first.
  system.fileFlags[Path()] = EfivarfsTransport::kImmutable;
  EXPECT_EQ(transport.Set("PelQvUtility", kGuid, 7, {}), Status::kSuccess);
  EXPECT_FALSE(std::filesystem::exists(Path()));
}

}  // namespace
}  // namespace trevlo::host::testing

namespace trevlo::host::testing {
namespace {

// The last flash's result as a real machine's kernel shows it: CapsuleLast and the entry it
// names, files in efivarfs (4 bytes of attributes, then the data).
struct CapsuleResultsInEfivarfs : Efivarfs {
  void Put(const std::string& name, const std::vector<std::uint8_t>& data) {
    std::ofstream out(directory + "/" + name + "-39b68c46-f7fb-441b-b6ec-16b0f69821f3",
                      std::ios::binary);
    out.write("\x07\x00\x00\x00", 4);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  firmware::LastCapsuleResult Last() {
    return firmware::ReadLastCapsuleResult(firmware::TransportReader(transport));
  }
};

TEST_F(CapsuleResultsInEfivarfs, TheEntryCapsuleLastNamesIsRead) {
  using Read = firmware::LastCapsuleResult::Status;
  EXPECT_EQ(Last().status, Read::kNone);

  formats::CapsuleResult flashed;
  flashed.versionBefore = "L1.00";
  flashed.versionAfter = "L2.00";
  Put("Capsule0002", flashed.Encode());
  Put("CapsuleLast", formats::CapsuleResult::NameData("Capsule0001"));
  EXPECT_EQ(Last().status, Read::kDamaged);
  EXPECT_EQ(Last().problem, "CapsuleLast names Capsule0001, which does not exist");

  Put("CapsuleLast", formats::CapsuleResult::NameData("Capsule0002"));
  const firmware::LastCapsuleResult last = Last();
  ASSERT_EQ(last.status, Read::kFound) << last.problem;
  EXPECT_EQ(last.result->OutcomeText(), "flashed");
  EXPECT_EQ(last.result->versionAfter, "L2.00");
  EXPECT_FALSE(system.TouchedHardware());

  // An entry larger than any result is refused unread, as is a name of another form.
  Put("Capsule0002", std::vector<std::uint8_t>(formats::CapsuleResult::kMaxSize + 1, 0));
  EXPECT_EQ(Last().status, Read::kFailed);
  EXPECT_THAT(Last().problem, ::testing::HasSubstr("more than the 1118 it may"));
  Put("CapsuleLast", formats::CapsuleResult::NameData("Boot0001"));
  EXPECT_EQ(Last().status, Read::kDamaged);
}

}  // namespace
}  // namespace trevlo::host::testing

// The firmware's start-up after a warm restart: it flashes the package the request names, or
// refuses it with a reason; either way the request is gone afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "board/fw/flash_startup.h"
#include "board/fw/flash_state_file.h"
#include "board/instance/board_instance.h"
#include "firmware/capsule_result_reader.h"
#include "firmware_fixture.h"
#include "formats/capsule_header.h"
#include "formats/capsule_result.h"
#include "formats/flash_request.h"
#include "formats/identity_record.h"
#include "formats/image_authentication.h"
#include "formats/little_endian.h"
#include "formats/package_trailer.h"
#include "formats/place_offset.h"
#include "package/package_signature.h"
#include "support/package_bytes.h"
#include "support/signed_package.h"
#include "support/test_signer.h"

namespace trevlo::board {
namespace {

namespace fs = std::filesystem;
using formats::CapsuleHeader;
using formats::FlashRequest;
using formats::IdentityRecord;
using testing::Fact;
using testing::SystemOn;
using testing::TempDir;
using testing::WriteText;
using Bytes = std::vector<std::uint8_t>;
using Outcome = fw::FlashStartUpResult::Outcome;

// A firmware image as trevlo-pack makes one: erased flash with the identity record 64 KiB
// before the end (at 0xF0000 once mapped); `model` empty: no record.
Bytes Image(const std::string& model, std::uint8_t minor, std::size_t size = 0x20000) {
  // Starts as erased flash, 0xFF throughout, so an image without a record is still a full-sized
  // one.
  Bytes image(size, 0xFF);
  if (model.empty())
    return image;
  IdentityRecord r = test_support::IdentityRecordFor(model, 1, minor);
  r.Revison = '0';
  r.Year = 2026;
  r.Month = 6;
  r.Day = 30;
  // Must come after the last field is set, because the checksum covers them; an image whose record
  // has a wrong checksum counts as having none.
  r.FixCheckSum();
  const auto bytes = r.Encode();
  // Needs a size of at least 0x10000. In the default 0x20000 bytes the record starts at offset
  // 0x10000; in a 0x10000-byte image it is at offset 0.
  std::copy(bytes.begin(), bytes.end(), image.end() - 0x10000);
  return image;
}

using Package = test_support::PackagePieces;
using test_support::WithAuthentication;

// The package signed by `signer` with `count`, as trevlo-pack build --sign signs it.
Package Signed(Package package, const test_support::TestSigner& signer, std::uint64_t count) {
  // Gives a view into the signer's own text, which has to stay alive while the key and certificate
  // are read.
  const auto bytes = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  std::string problem;
  const auto key = package::SigningKey::FromPem(bytes(signer.keyPem), problem);
  const auto certificate = package::Certificate::FromPem(bytes(signer.certificatePem), problem);
  EXPECT_TRUE(key && certificate) << problem;
  const auto signing = package::ImageSigner::Begin(*key, *certificate, {}, problem);
  EXPECT_NE(signing, nullptr) << problem;
  // The image goes in first and Finish adds the count, so the signature covers both and a change
  // to either one breaks it.
  signing->Update(package.image);
  formats::ImageAuthentication authentication;
  authentication.MonotonicCount = count;
  EXPECT_TRUE(signing->Finish(count, authentication.CertData, problem)) << problem;
  // Encoded after Finish has filled CertData; the bytes then travel with the package between its
  // header and its image.
  return WithAuthentication(std::move(package), authentication.Encode());
}

// A board with a drive C and firmware L1.00, and the steps of a flash around it. A test puts a
// package on the drive with Put, stores a request with Request or RawRequest, calls StartUp and
// then looks at the result, at the console text in steps_ and at the board. Tests about files that
// outlast the board switch to an instance on disk with CreateInstance and OpenInstance.
class BoardFirmwareFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to be there before Make, whose board file names it as drive C.
    fs::create_directories(dir_.path() / "C");
    board_ = Make();
    ASSERT_NE(board_, nullptr);
  }

  // `more` is added after the [dos] table, so it must open with a table header of its own or its
  // keys would land in [dos].
  std::unique_ptr<instance::VirtualBoard> Make(std::string_view more = "") {
    return testing::MakeBoard(
        testing::FirmwareBoardToml("model = \"MODEL X1\"\nminor = 0\n",
                                   "[acpi]\n[dos]\ndrive_c = \"C\"\n" + std::string(more)),
        dir_.path());
  }

  // Makes the instance inst/ from `toml`, written as board.toml in the test folder.
  void CreateInstance(
      const std::string& toml = testing::FirmwareBoardToml("model = \"MODEL X1\"\n")) {
    WriteText(dir_.path() / "board.toml", toml);
    std::string error;
    const base::Status made = instance::CreateBoardInstance(inst_, dir_.path() / "board.toml");
    ASSERT_TRUE(made) << made.error();
  }
  // Opens inst/ as the board.
  void OpenInstance() {
    const std::string error = Reopen();
    ASSERT_NE(board_, nullptr) << error;
  }
  // Opens inst/ again for `access` into board_ (nullptr when refused); the refusal's reason.
  std::string Reopen(BoardAccess access = BoardAccess::kWrite) {
    // The board already in board_ is still alive during this call; tests that need it closed
    // beforehand reset board_ themselves.
    auto opened = instance::VirtualBoard::Open(inst_, access);
    board_ = opened ? std::move(*opened) : nullptr;
    return opened.error();
  }

  // Writes to the drive of the board that Make builds. An instance has its own drive folder,
  // inst/C, which tests fill directly.
  void Put(const std::string& name, const Bytes& bytes) {
    WriteText(dir_.path() / "C" / name, std::string(bytes.begin(), bytes.end()));
  }

  // The request as the tool stores it: through the system's variable service.
  void Request(std::uint32_t offset, std::string_view path, std::uint16_t flags = 0x8001) {
    // The default flags, 0x8001, are the ones the console names /C and /PEL.
    const Bytes data = FlashRequest::Make(flags, offset, path).Encode();
    SystemOn system(*board_);
    auto service = system.Variables(*board_);
    ASSERT_TRUE(service->SetVariable(FlashRequest::kVariableName, FlashRequest::kVendorGuid,
                                     &FlashRequest::kAttributes,
                                     static_cast<std::uint32_t>(data.size()), data));
  }
  // Any bytes as the request's data, laid in by the firmware itself.
  void RawRequest(const Bytes& data) {
    // Goes straight to the store, past the service and FlashRequest's encoding, so that malformed
    // requests can be stored as well.
    ASSERT_EQ(board_->firmware().variables().Set(fw::WidenName(FlashRequest::kVariableName),
                                                 FlashRequest::kVendorGuid, 7, data),
              fw::VariableStatus::kSuccess);
  }

  fw::FlashStartUpResult StartUp() {
    // Emptied first, so steps_ holds the console lines of the latest start alone, each ended by a
    // line break.
    steps_.clear();
    return fw::FlashStartUp::Run(
        *board_, [this](std::string_view line) { steps_ += std::string(line) + "\n"; });
  }

  bool RequestLeft() {
    return board_->firmware().variables().Find(fw::WidenName(FlashRequest::kVariableName),
                                               FlashRequest::kVendorGuid) != nullptr;
  }

  // Declared before board_ so that it is destroyed after it: the board closes its files while the
  // folder still exists.
  TempDir dir_;
  const fs::path inst_ = dir_.path() / "inst";
  std::unique_ptr<instance::VirtualBoard> board_;
  std::string steps_;
};

TEST_F(BoardFirmwareFlash, APackageForTheBoardIsFlashedAndTheRequestDeleted) {
  const Package package(Image("model x1.", 1));  // the model compares as the tool compares it
  Put("tool.exe", package.Data());               // DOS names match without regard to case
  Request(package.Offset(), "\\TOOL.EXE");

  const fw::FlashStartUpResult r = StartUp();
  EXPECT_EQ(r.outcome, Outcome::kFlashed) << r.reason << "\n" << steps_;
  EXPECT_EQ(r.versionBefore, "L1.00");
  EXPECT_EQ(r.versionAfter, "L1.01");
  ASSERT_TRUE(r.request);
  EXPECT_EQ(r.request->OptionFlags, 0x8001);
  EXPECT_EQ(r.request->PathText(), "\\TOOL.EXE");
  // A 9-byte header and the 9 characters of \TOOL.EXE at two bytes each, 27 bytes in all; no
  // terminator is stored.
  EXPECT_EQ(r.requestBytes->size(), 9u + 2 * 9);
  EXPECT_TRUE(r.requestDeleted);
  EXPECT_FALSE(RequestLeft());
  EXPECT_NE(steps_.find("options: /C /PEL (reported, not acted on)\n"), std::string::npos)
      << steps_;
  EXPECT_NE(steps_.find("trailer: SHA-256 matches\n"), std::string::npos) << steps_;
  EXPECT_NE(steps_.find("flashed: the firmware was L1.00 and is now L1.01\n"), std::string::npos)
      << steps_;

  // What the next run sees: the new record, and the ACPI tables built again at the start.
  EXPECT_EQ(Fact(*board_, "version"), "L1.01");
  EXPECT_EQ(Fact(*board_, "date"), "2026/06/30");
  SystemOn system(*board_);
  const auto identity = system.Identity();
  ASSERT_TRUE(identity.recordFound);
  EXPECT_EQ(identity.versionText.View(), "L1.01");
  EXPECT_EQ(firmware::VariableService::ReadSmiCommandPort(system.hardware), 0xB2);

  // With the request gone, a second start neither flashes again nor refuses anything.
  EXPECT_EQ(StartUp().outcome, Outcome::kNone);
  EXPECT_EQ(steps_, "no flash request (PelQvUtility): the firmware stays L1.01\n");
}

// Every start that finds a request records its outcome in the capsule result variables, as the
// system reads them back: the ring's next entry and CapsuleLast naming it, in the same change
// of the store as the request's deletion. A start without a request records nothing.
TEST_F(BoardFirmwareFlash, EveryOutcomeIsRecordedInARingOfCapsuleResults) {
  // Builds a new system and variable service for each read, so nothing remembered from an earlier
  // read can hide a missing update.
  const auto last = [this] {
    SystemOn system(*board_);
    auto service = system.Variables(*board_);
    return firmware::ReadLastCapsuleResult(firmware::ServiceReader(*service));
  };
  EXPECT_EQ(last().status, firmware::LastCapsuleResult::Status::kNone);

  const Package package(Image("MODEL X1", 1));
  Put("TOOL.EXE", package.Data());
  // Five refusals and a flash: the sixth entry written is Capsule0001 again.
  for (unsigned i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // Starts 0 to 4 ask for a file that is not there and are refused; start 5 names the real
    // package.
    const bool flash = i == 5;
    Request(package.Offset(), flash ? "\\TOOL.EXE" : "\\NONE.EXE");
    const fw::FlashStartUpResult r = StartUp();
    // The ring has four entries: starts 0 to 3 fill Capsule0000 to Capsule0003, start 4 writes
    // Capsule0000 again and start 5 Capsule0001.
    const std::string entry = formats::CapsuleResult::EntryName(i % 4);
    EXPECT_EQ(r.resultEntry, entry) << steps_;
    const firmware::LastCapsuleResult read = last();
    ASSERT_EQ(read.status, firmware::LastCapsuleResult::Status::kFound) << read.problem;
    EXPECT_EQ(read.entryName, entry);
    EXPECT_EQ(read.result->OutcomeText(), flash ? "flashed" : "refused");
    EXPECT_EQ(read.result->CapsuleStatus,
              flash ? formats::CapsuleResult::kSuccess : formats::CapsuleResult::kAborted);
    // A flash has no reason to give, so the recorded text must be empty; a refusal records the
    // very words the start-up returned.
    EXPECT_EQ(read.result->reason, flash ? std::string() : r.reason);
    EXPECT_EQ(read.result->versionAfter, flash ? "L1.01" : "L1.00");
    EXPECT_EQ(read.result->CapsuleGuid,
              flash ? CapsuleHeader::kTrevloPackageGuid : formats::Guid{});  // no file: no capsule
  }
  EXPECT_EQ(StartUp().outcome, Outcome::kNone);
  // The start without a request has left the last result as it was.
  EXPECT_EQ(last().entryName, "Capsule0001");
  std::size_t results = 0;
  for (const fw::StoredVariable& v : board_->firmware().variables().variables())
    results += v.guid == formats::CapsuleResult::kReportGuid ? 1u : 0u;
  // Six results were recorded, but entries 4 and 5 replaced older ones, so four remain. Counting
  // by GUID would also notice an entry written under an unexpected name.
  EXPECT_EQ(results, 4u + 2u);  // the ring, CapsuleLast and CapsuleMax
}

// A store that cannot take the result still loses the request, so the next start does not act
// on it again; the console says the result was not recorded.
TEST_F(BoardFirmwareFlash, AStoreTooFullForTheResultStillLosesTheRequest) {
  // The request itself fits: its name takes 26 bytes with the terminator and its data 27, together
  // 53 of 120. The result variables need more than the store can give, even without the request.
  board_ = Make("[variables]\ncapacity = 120\n");
  ASSERT_NE(board_, nullptr);
  Request(0x100, "\\NONE.EXE");
  const fw::FlashStartUpResult r = StartUp();
  EXPECT_EQ(r.outcome, Outcome::kRefused);
  EXPECT_TRUE(r.requestDeleted);
  EXPECT_FALSE(RequestLeft());
  EXPECT_EQ(r.resultEntry, std::nullopt);
  EXPECT_NE(steps_.find("the result could not be recorded: EFI_OUT_OF_RESOURCES\n"),
            std::string::npos)
      << steps_;
  // Nothing is left half recorded: neither an entry nor CapsuleLast stays behind when the result
  // does not fit.
  EXPECT_TRUE(board_->firmware().variables().variables().empty());
}

TEST_F(BoardFirmwareFlash, AFlashedImageIsTheFirmwareOfEveryLaterPowerOn) {
  ASSERT_NO_FATAL_FAILURE(CreateInstance());
  ASSERT_NO_FATAL_FAILURE(OpenInstance());
  // A 256 KiB image: its last 128 KiB appear in the firmware area.
  Package package(Image("MODEL X1", 7, 0x40000));
  package.image[0x20000] = 'A';
  // Taken after the marker byte is set, so that the trailer matches the changed image.
  const Bytes data = package.Data();
  WriteText(inst_ / "C" / "FLASH.BIN", std::string(data.begin(), data.end()));
  Request(package.Offset(), "\\FLASH.BIN");
  ASSERT_EQ(StartUp().outcome, Outcome::kFlashed) << steps_;
  // Closes the board, so what the next one shows can come from the instance's files alone.
  board_.reset();

  ASSERT_NO_FATAL_FAILURE(OpenInstance());
  EXPECT_EQ(Fact(*board_, "version"), "L1.07");
  EXPECT_EQ(Fact(*board_, "firmware image"), "262144 bytes, flashed (firmware.bin)");
  // The last 0x20000 bytes of the image are mapped at 0xE0000, so the marker at image offset
  // 0x40000 - 0x20000 = 0x20000 is the first byte of the area.
  EXPECT_EQ(board_->machine().memory.Read(0xE0000, 8), 'A');
  EXPECT_EQ(fs::file_size(inst_ / "firmware.bin"), 0x40000u);
  EXPECT_FALSE(RequestLeft());

  // A 64 KiB image ends at 0xFFFFF; below it the area reads as erased flash, with nothing of
  // the earlier image left to be taken for the running firmware.
  const Bytes small = Package(Image("MODEL X1", 8, 0x10000)).Data();
  WriteText(inst_ / "C" / "SMALL.BIN", std::string(small.begin(), small.end()));
  Request(Package(Image("MODEL X1", 8, 0x10000)).Offset(), "\\SMALL.BIN");
  ASSERT_EQ(StartUp().outcome, Outcome::kFlashed) << steps_;
  // This address held the 'A' of the larger image before; the smaller one does not reach it.
  EXPECT_EQ(board_->machine().memory.Read(0xE0000, 8), 0xFFu);
  EXPECT_EQ(Fact(*board_, "identity record"), "0x000F0000");
  EXPECT_EQ(Fact(*board_, "version"), "L1.08");
}

// The image goes to firmware.bin while the package is read, before the judgement is done: a
// refused package leaves nothing behind, an accepted one is there byte for byte, and the
// temporary file is a new one of its own, never a name that was already there.
// A board opens on whatever firmware.bin a flash left: of its bytes only the last 128 KiB are
// the firmware area's, so a 64 MiB image opens as a small one does; a file of no image's size
// is refused with its size.
TEST_F(BoardFirmwareFlash, ABoardOpensOnAFlashedImageOfAnySizeItsFlashPartHolds) {
  ASSERT_NO_FATAL_FAILURE(CreateInstance());
  // firmware.bin of `size` bytes ending in `tail` (the rest a hole: zeros).
  const auto keep = [&](std::uintmax_t size, const Bytes& tail) {
    // Starting from a new file keeps bytes of the previous case out of the hole.
    fs::remove(inst_ / "firmware.bin");
    WriteText(inst_ / "firmware.bin", "");
    fs::resize_file(inst_ / "firmware.bin", size);
    // Opening for both reading and writing keeps the length set above; a plain output stream would
    // cut the file back to nothing.
    std::fstream file(inst_ / "firmware.bin", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(size - tail.size()));
    file.write(reinterpret_cast<const char*>(tail.data()),
               static_cast<std::streamsize>(tail.size()));
  };
  // The sizes sit on the limits: 64 MiB, or 67108864 bytes, opens and one byte more does not; 0
  // bytes are refused too. The 64 KiB row fills just the upper half of the firmware area, so the
  // byte at 0xE0000 reads as erased flash.
  const struct {
    std::uintmax_t size;
    Bytes tail;
    const char* image;    // the "firmware image" fact; nullptr: the board does not open
    const char* version;  // or the error's words
    std::uint8_t atAreaStart;
  } cases[] = {
      {64u << 20, Image("MODEL X1", 9), "67108864 bytes, flashed (firmware.bin)", "L1.09", 0xFF},
      {0x10000, Image("MODEL X1", 3, 0x10000), "65536 bytes, flashed (firmware.bin)", "L1.03",
       0xFF},
      {(64u << 20) + 1, Bytes(1, 0), nullptr, "holds 67108865 bytes, not a firmware image", 0},
      {0, Bytes(), nullptr, "holds 0 bytes, not a firmware image of 1 byte to 64 MiB", 0},
  };
  std::string error;
  for (const auto& c : cases) {
    keep(c.size, c.tail);
    error = Reopen();
    if (c.image == nullptr) {
      EXPECT_EQ(board_, nullptr) << c.size;
      EXPECT_NE(error.find(c.version), std::string::npos) << c.size << ": " << error;
      // A refused board has no facts to ask for, so the rest of the body would go through a null
      // pointer.
      continue;
    }
    ASSERT_NE(board_, nullptr) << c.size << ": " << error;
    EXPECT_EQ(Fact(*board_, "firmware image"), c.image);
    EXPECT_EQ(Fact(*board_, "version"), c.version) << c.size;
    EXPECT_EQ(board_->machine().memory.Read(0xE0000, 8), c.atAreaStart) << c.size;
  }
}

TEST_F(BoardFirmwareFlash, TheImageIsWrittenAsThePackageIsReadAndKeptOnlyWhenAccepted) {
  ASSERT_NO_FATAL_FAILURE(CreateInstance());
  ASSERT_NO_FATAL_FAILURE(OpenInstance());
  WriteText(dir_.path() / "OUTSIDE.BIN", "outside");
  // The link has a plain name that a temporary might take and leads out of the instance; writing
  // through it would change OUTSIDE.BIN.
  fs::create_symlink(dir_.path() / "OUTSIDE.BIN", inst_ / "firmware.bin.tmp");
  // Lists the instance's top folder, where firmware.bin and its temporary go; changes inside C do
  // not show in it.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(inst_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  // Larger than a piece of the read and no multiple of one, every byte telling its place.
  Package package(Image("MODEL X1", 7, 0x4C123));
  // Stops 128 KiB before the end, which leaves the identity record alone. Adding i / 251 keeps the
  // pattern from repeating every 256 bytes, so a piece that was lost, doubled or out of place
  // would show.
  for (std::size_t i = 0; i + 0x20000 < package.image.size(); ++i)
    package.image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  Bytes damaged = package.Data();
  // A 39-byte trailer follows the image, so the byte 40 from the end is the image's last.
  damaged[damaged.size() - 40] ^= 1;  // the image's last byte, seen only once all is written
  WriteText(inst_ / "C" / "FLASH.BIN", std::string(damaged.begin(), damaged.end()));
  Request(package.Offset(), "\\FLASH.BIN");
  // Taken after the package and the request are stored, so any new name in the next listing comes
  // from the start-up.
  const std::vector<std::string> before = entries();
  ASSERT_EQ(StartUp().outcome, Outcome::kRefused) << steps_;
  EXPECT_EQ(entries(), before);
  EXPECT_FALSE(board_->firmware().imageFlashed());

  const Bytes data = package.Data();
  WriteText(inst_ / "C" / "FLASH.BIN", std::string(data.begin(), data.end()));
  Request(package.Offset(), "\\FLASH.BIN");
  ASSERT_EQ(StartUp().outcome, Outcome::kFlashed) << steps_;
  // 0x4C123 is 311587 bytes, and the record 0x10000 before the end is at 0x3C123.
  EXPECT_NE(steps_.find("image: 311587 bytes, identity record at image offset 0x0003C123"),
            std::string::npos)
      << steps_;
  const std::string kept = testing::ReadText(inst_ / "firmware.bin");
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 300 KB.
  EXPECT_TRUE(kept == std::string(package.image.begin(), package.image.end()));
  EXPECT_EQ(testing::ReadText(dir_.path() / "OUTSIDE.BIN"), "outside");
  // The planted link is neither followed, replaced nor removed.
  EXPECT_TRUE(fs::is_symlink(inst_ / "firmware.bin.tmp"));
  std::vector<std::string> after = before;
  // firmware.bin must be the one new name: a temporary left after the commit would make the lists
  // differ.
  after.push_back("firmware.bin");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(entries(), after);
}

TEST_F(BoardFirmwareFlash, EachFailedCheckLeavesTheOldFirmwareAndDeletesTheRequest) {
  WriteText(dir_.path() / "OUTSIDE.EXE", "");
  const Package good(Image("MODEL X1", 1));
  const Bytes goodData = good.Data();
  // \PKG.EXE has 8 characters, so the request is 9 + 16 = 25 bytes. Several rows below are this
  // request with one byte changed.
  const Bytes request = FlashRequest::Make(0, good.Offset(), "\\PKG.EXE").Encode();
  // Takes the bytes by value, so the original stays whole for the next row. At offset 0 is
  // RequestType, at 3 the low byte of TotalSize and at 8 HeaderEnd.
  const auto with = [](Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  Package otherGuid = good;
  // The GUID's first group is stored low byte first, so this byte is the "53" at the end of
  // 6F3B7A53 in the expected text.
  otherGuid.capsule.CapsuleGuid.bytes[0] ^= 1;
  Package tooLarge = good;
  // The right size is the 28-byte header and the 131072-byte image, 131100; one more byte gives
  // the 131101 in the reason and reaches into the trailer.
  tooLarge.capsule.CapsuleImageSize += 1;
  Package badHeader = good;
  badHeader.capsule.HeaderSize = 20;
  Package noRecord(Image("", 1));
  Package otherModel(Image("MODEL Y2", 1));
  Package recordTooEarly(Image("MODEL X1", 1, 0x30000));  // the record is not in the last 128K
  // Turns the 0x30000-byte image by 0x20000, which moves the record from offset 0x20000 to 0. The
  // last 128 KiB begin at 0x10000, so the record is intact but outside the part that is searched.
  std::rotate(recordTooEarly.image.begin(), recordTooEarly.image.begin() + 0x20000,
              recordTooEarly.image.end());
  Bytes damaged = goodData;
  // Lies 100 bytes past the start of the capsule header and so inside the image: the sizes still
  // agree and the trailer's digest has to notice.
  damaged[good.Offset() + 100] ^= 0xFF;
  const Bytes cutShort(goodData.begin(), goodData.end() - 100);
  // The link is on the drive but its target is not; the path in the request looks quite ordinary.
  fs::create_symlink(dir_.path() / "OUTSIDE.EXE", dir_.path() / "C" / "LINK.EXE");

  // A row changes one thing and leaves the rest valid, so the refusal has to come from the check
  // it names. `reason` is a part of the full text, which must be found somewhere in it.
  const struct {
    const char* what;
    Bytes request;
    Bytes package;
    const char* reason;
  } cases[] = {
      {"a request of half a character", Bytes(request.begin(), request.end() - 1), goodData,
       "are not a 9-byte header followed by whole UCS-2 characters"},
      {"RequestType 3", with(request, 0, 3), goodData, "RequestType 3 is not 2"},
      {"TotalSize off by one", with(request, 3, static_cast<std::uint8_t>(request[3] + 1)),
       goodData, "TotalSize 26 does not match the request's 25 bytes"},
      {"HeaderEnd 1", with(request, 8, 1), goodData, "HeaderEnd byte is 0x01, not 0"},
      {"a path with a drive", FlashRequest::Make(0, good.Offset(), "D:\\PKG.EXE").Encode(),
       goodData, "names a drive"},
      {"a relative path", FlashRequest::Make(0, good.Offset(), "PKG.EXE").Encode(), goodData,
       "does not begin at the drive's root"},
      {"a path out of the drive",
       FlashRequest::Make(0, good.Offset(), "\\..\\OUTSIDE.EXE").Encode(), goodData,
       "C:\\..\\OUTSIDE.EXE cannot be opened"},
      {"a link out of the drive", FlashRequest::Make(0, good.Offset(), "\\LINK.EXE").Encode(),
       goodData, "C:\\LINK.EXE cannot be opened"},
      {"a missing file", FlashRequest::Make(0, good.Offset(), "\\NONE.EXE").Encode(), goodData,
       "C:\\NONE.EXE cannot be opened: there is no such file on drive C"},
      {"an Offset past the file", FlashRequest::Make(0, 0x7FFFFFF0, "\\PKG.EXE").Encode(), goodData,
       "the capsule header at Offset 0x7FFFFFF0 does not lie within"},
      {"a capsule GUID the board does not take", request, otherGuid.Data(),
       "the capsule GUID {6F3B7A53-94C1-4E0D-8A27-5D1C9E40B3F6} is not one this board accepts"},
      {"a HeaderSize below the header", request, badHeader.Data(),
       "HeaderSize 20 is not between 28"},
      {"a capsule reaching into the trailer", request, tooLarge.Data(),
       "CapsuleImageSize 131101 reaches"},
      {"a package cut short", request, cutShort, "beyond the"},
      {"a damaged package", request, damaged, "the trailer does not match"},
      {"an image without a record", request, noRecord.Data(),
       "holds no identity record with a valid checksum in its last 128 KiB"},
      {"a record outside the mapped part", request, recordTooEarly.Data(),
       "holds no identity record"},
      {"another board's image", request, otherModel.Data(),
       "the image is for the model \"MODEL Y2\", not this board's \"MODEL X1\""},
  };
  // The rows share one board, so a row that flashed something or left its request behind would
  // also upset the rows after it.
  for (const auto& c : cases) {
    Put("PKG.EXE", c.package);
    RawRequest(c.request);
    const fw::FlashStartUpResult r = StartUp();
    EXPECT_EQ(r.outcome, Outcome::kRefused) << c.what;
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.what << " gave: " << r.reason;
    EXPECT_NE(steps_.find("refused: " + r.reason + "; the firmware stays L1.00\n"),
              std::string::npos)
        << steps_;
    EXPECT_EQ(r.versionAfter, "L1.00") << c.what;
    EXPECT_TRUE(r.requestDeleted) << c.what;
    EXPECT_FALSE(RequestLeft()) << c.what;
    EXPECT_EQ(Fact(*board_, "version"), "L1.00") << c.what;
    EXPECT_FALSE(board_->firmware().imageFlashed()) << c.what;
  }
}

TEST_F(BoardFirmwareFlash, CapsuleGuidsListedInTheBoardFileAreAcceptedToo) {
  board_ = Make("[flash]\ncapsule_guids = [\"{11111111-2222-3333-4444-555555555555}\"]\n");
  // The GUID comes from the board file here, so the package is accepted although it does not carry
  // the built-in one.
  Package package(Image("MODEL X1", 2));
  package.capsule.CapsuleGuid = *formats::Guid::Parse("{11111111-2222-3333-4444-555555555555}");
  Put("TOOL.EXE", package.Data());
  // 0x0013 sets three bits, which the console must name as /C, /X and /GBE.
  Request(package.Offset(), "\\TOOL.EXE", 0x0013);
  const fw::FlashStartUpResult r = StartUp();
  EXPECT_EQ(r.outcome, Outcome::kFlashed) << r.reason;
  EXPECT_NE(steps_.find("options: /C /X /GBE (reported"), std::string::npos) << steps_;
}

TEST_F(BoardFirmwareFlash, AWriteProtectedStoreKeepsTheRequestAndSaysSo) {
  // A write-protected store takes no request at run time, so the board file supplies one. Its
  // single byte is shorter than the 9-byte header, which is enough for a refusal.
  board_ = Make(
      "[variables]\nwrite_protected = true\n[[variables.entry]]\nname = \"PelQvUtility\"\n"
      "guid = \"{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}\"\nhex = \"02\"\n");
  const fw::FlashStartUpResult r = StartUp();
  EXPECT_EQ(r.outcome, Outcome::kRefused);
  EXPECT_FALSE(r.requestDeleted);
  // The request is still there and would be met again at the next start, which is why the console
  // has to say so.
  EXPECT_TRUE(RequestLeft());
  EXPECT_NE(steps_.find("the flash request could not be deleted: EFI_WRITE_PROTECTED"),
            std::string::npos)
      << steps_;
}

// The same board, but one that trusts the certificate of maker_. other_ is a second signer with a
// key and name of its own, for packages that are properly signed but not by the trusted one.
class SignedFlash : public BoardFirmwareFlash {
 protected:
  void SetUp() override {
    BoardFirmwareFlash::SetUp();
    test_support::WriteTestSigner(maker_, dir_.path(), "maker");
    // The certificate file must be written before this, because the board reads it while it is
    // being built.
    board_ = Make(kTrusting);
    ASSERT_NE(board_, nullptr);
  }

  // Puts the package on drive C, requests it, and runs the start-up.
  fw::FlashStartUpResult Flash(const Package& package) {
    Put("PKG.EXE", package.Data());
    // The request's flags are 0, so nothing in these cases depends on an option.
    RawRequest(FlashRequest::Make(0, package.Offset(), "\\PKG.EXE").Encode());
    return StartUp();
  }

  static constexpr const char* kTrusting = "[flash]\ntrusted_certificate = \"maker.cert.pem\"\n";
  const test_support::TestSigner& maker_ = test_support::MakeTestSigner("Trevlo Maker");
  const test_support::TestSigner& other_ = test_support::MakeTestSigner("Someone Else");
};

TEST_F(SignedFlash, ABoardThatTrustsACertificateFlashesOnlyWhatItsSignerSigned) {
  // Signed with count 6, which by then equals the last flashed. The expected reason is the
  // signature, so the signature is judged before the count is compared.
  Package tamperedImage = Signed(Package(Image("MODEL X1", 9)), maker_, 6);
  tamperedImage.image[0x100] ^= 0x01;  // the trailer is made afresh: only the signature tells
  Package tamperedCount = Signed(Package(Image("MODEL X1", 9)), maker_, 6);
  // The authentication begins with the monotonic count, low byte first, so this turns 6 into 7.
  // That would be above the last flashed count, and just the signature gives it away.
  tamperedCount.authentication[0] = 7;
  Bytes junk(40, 0);  // a header area that holds no authentication
  // The order matters, as the steps run on one board and an accepted package sets the count and
  // version that the next ones meet. The accepted counts are 5, 5 again for the same image, 6 and
  // 9; `version` is what the board must run after the step.
  const struct {
    const char* what;
    Package package;
    const char* reason;  // nullptr: flashed
    const char* version;
  } steps[] = {
      {"signed, count 5", Signed(Package(Image("MODEL X1", 1)), maker_, 5), nullptr, "L1.01"},
      {"the same count for another image", Signed(Package(Image("MODEL X1", 2)), maker_, 5),
       "the package's monotonic count 5 equals the last flashed, but its image is not the one "
       "flashed with that count",
       "L1.01"},
      {"the same count for the very same image again",
       Signed(Package(Image("MODEL X1", 1)), maker_, 5), nullptr, "L1.01"},
      {"a higher count", Signed(Package(Image("MODEL X1", 2)), maker_, 6), nullptr, "L1.02"},
      {"unsigned", Package(Image("MODEL X1", 9)),
       "the package is not signed: this board flashes only packages signed for its trusted "
       "certificate CN=Trevlo Maker",
       "L1.02"},
      {"signed by another key", Signed(Package(Image("MODEL X1", 9)), other_, 7),
       "the package claims to be signed by CN=Someone Else, whose certificate does not lead to "
       "the trusted certificate CN=Trevlo Maker",
       "L1.02"},
      {"an image changed after signing", tamperedImage,
       "the signature does not match the image and its monotonic count", "L1.02"},
      {"a count changed after signing", tamperedCount,
       "the signature does not match the image and its monotonic count", "L1.02"},
      {"a count below the last", Signed(Package(Image("MODEL X1", 9)), maker_, 5),
       "the package's monotonic count 5 is below the last flashed, 6", "L1.02"},
      {"no authentication in the header area",
       WithAuthentication(Package(Image("MODEL X1", 9)), junk), "dwLength 0 does not match",
       "L1.02"},
      {"a higher count", Signed(Package(Image("MODEL X1", 3)), maker_, 9), nullptr, "L1.03"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const fw::FlashStartUpResult r = Flash(step.package);
    if (step.reason == nullptr) {
      EXPECT_EQ(r.outcome, Outcome::kFlashed) << r.reason << "\n" << steps_;
      // Reads the count back from its lowest byte, which is enough for counts below 256.
      EXPECT_NE(steps_.find("authentication: monotonic count " +
                            std::to_string(step.package.authentication[0]) +
                            ", claims to be signed by CN=Trevlo Maker\n"),
                std::string::npos)
          << steps_;
      EXPECT_NE(steps_.find("signature: holds for the trusted certificate CN=Trevlo Maker: signed "
                            "by CN=Trevlo Maker\n"),
                std::string::npos)
          << steps_;
    } else {
      EXPECT_EQ(r.outcome, Outcome::kRefused) << steps_;
      EXPECT_NE(r.reason.find(step.reason), std::string::npos) << r.reason;
      EXPECT_NE(steps_.find("refused: " + r.reason), std::string::npos) << steps_;
    }
    EXPECT_TRUE(r.requestDeleted);
    EXPECT_EQ(Fact(*board_, "version"), step.version);
  }
  EXPECT_EQ(Fact(*board_, "trusted certificate"), "CN=Trevlo Maker");
  // The count may skip numbers: 9 was accepted after 6 and is now the floor.
  EXPECT_EQ(Fact(*board_, "monotonic count"), "9");
}

TEST_F(SignedFlash, TheLastCountIsKeptWithTheBoardsStateAndTheCertificateWithItsFile) {
  // The certificate's path is relative to the board file's folder, where the fixture has put it,
  // and creating the instance copies it.
  ASSERT_NO_FATAL_FAILURE(CreateInstance(
      testing::FirmwareBoardToml("model = \"MODEL X1\"\n", "[acpi]\n" + std::string(kTrusting))));
  ASSERT_NO_FATAL_FAILURE(OpenInstance());
  const Package seven = Signed(Package(Image("MODEL X1", 7)), maker_, 7);
  const Bytes data = seven.Data();
  WriteText(inst_ / "C" / "PKG.EXE", std::string(data.begin(), data.end()));
  RawRequest(FlashRequest::Make(0, seven.Offset(), "\\PKG.EXE").Encode());
  ASSERT_EQ(StartUp().outcome, Outcome::kFlashed) << steps_;
  board_.reset();
  // Looked at after the board is closed, so the record is known to be on disk.
  EXPECT_EQ(fs::file_size(inst_ / "flash_state.bin"), 88u);

  // The board file's folder may go: the instance has its own copy of the certificate.
  fs::remove(dir_.path() / "maker.cert.pem");
  ASSERT_NO_FATAL_FAILURE(OpenInstance());
  EXPECT_EQ(Fact(*board_, "monotonic count"), "7");
  // The version, L1.08, is newer than the running L1.07, but the count is lower: the count
  // decides.
  const Package six = Signed(Package(Image("MODEL X1", 8)), maker_, 6);
  const Bytes older = six.Data();
  WriteText(inst_ / "C" / "PKG.EXE", std::string(older.begin(), older.end()));
  RawRequest(FlashRequest::Make(0, six.Offset(), "\\PKG.EXE").Encode());
  const fw::FlashStartUpResult r = StartUp();
  EXPECT_EQ(r.outcome, Outcome::kRefused);
  EXPECT_NE(r.reason.find("monotonic count 6 is below the last flashed, 7"), std::string::npos)
      << r.reason;
  EXPECT_EQ(Fact(*board_, "version"), "L1.07");
}

// The floor fails closed: whatever becomes of the flash state of a board that has flashed,
// the start-up refuses even a newer package rather than taking the floor for 0.
TEST_F(SignedFlash, AFlashStateTheFirmwareCannotReadRefusesEveryPackage) {
  ASSERT_NO_FATAL_FAILURE(CreateInstance(
      testing::FirmwareBoardToml("model = \"MODEL X1\"\n", "[acpi]\n" + std::string(kTrusting))));
  ASSERT_NO_FATAL_FAILURE(OpenInstance());
  // Does what the fixture's Flash does, but with the package on the instance's own drive.
  const auto flash = [&](const Package& package) {
    const Bytes data = package.Data();
    WriteText(inst_ / "C" / "PKG.EXE", std::string(data.begin(), data.end()));
    RawRequest(FlashRequest::Make(0, package.Offset(), "\\PKG.EXE").Encode());
    return StartUp();
  };
  // A first successful flash is needed: it is what makes a missing state file suspicious and gives
  // the good record kept below.
  ASSERT_EQ(flash(Signed(Package(Image("MODEL X1", 7)), maker_, 7)).outcome, Outcome::kFlashed)
      << steps_;
  board_.reset();
  const fs::path state = inst_ / "flash_state.bin";
  const std::string kept = testing::ReadText(state);
  // Count 8 would pass over a floor of 7 as well as over one of 0, so a refusal shows that the
  // state could not be read. The last line of the test flashes this same package.
  const Package newer = Signed(Package(Image("MODEL X1", 8)), maker_, 8);
  fs::create_directories(dir_.path() / "elsewhere");
  const struct {
    const char* what;
    std::function<void()> damage;
    const char* reason;
  } cases[] = {
      {"removed", [&] { fs::remove(state); },
       "flash_state.bin is missing, and the board has flashed"},
      {"zeros", [&] { WriteText(state, std::string(88, '\0')); },
       "does not begin with the signature"},
      {"one bit changed",
       [&] {
         std::string bytes = kept;
         // The count's low byte is at offset 16. A floor of 3 would let packages 4 to 6 in again,
         // so the record's digest must catch the change.
         bytes[16] ^= 0x04;  // the count, 7 -> 3
         WriteText(state, bytes);
       },
       "its record's SHA-256 does not match"},
      {"cut short", [&] { WriteText(state, kept.substr(0, 8)); }, "holds 8 bytes, not 88"},
      {"a link to a record of count 0",
       [&] {
         // The record behind the link is well formed and says count 0, so reading through the link
         // would lower the floor without any other sign.
         fw::FlashState zero;
         zero.signedImageFlashed = true;
         const auto bytes = zero.Encode();
         WriteText(dir_.path() / "elsewhere" / "state", std::string(bytes.begin(), bytes.end()));
         fs::remove(state);
         fs::create_symlink(dir_.path() / "elsewhere" / "state", state);
       },
       "is a symbolic link"},
      {"a folder",
       [&] {
         fs::remove(state);
         fs::create_directory(state);
       },
       "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The board is closed at this point, so the damage is what the next opening finds.
    c.damage();
    // Opening still works; it is the flash that is refused, while the fact shows the count as
    // unknown.
    ASSERT_NO_FATAL_FAILURE(OpenInstance());
    EXPECT_NE(Fact(*board_, "monotonic count").find("unknown: "), std::string::npos);
    const fw::FlashStartUpResult r = flash(newer);
    EXPECT_EQ(r.outcome, Outcome::kRefused) << steps_;
    EXPECT_NE(r.reason.find("the firmware cannot tell the last monotonic count it flashed"),
              std::string::npos)
        << r.reason;
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    EXPECT_EQ(Fact(*board_, "version"), "L1.07");
    board_.reset();
    // Removes whatever the case left, be it a file, a folder or a link, but not a link's target.
    // Without this, writing the good record would go through the link or fail on the folder.
    fs::remove_all(state);
    WriteText(state, kept);
  }
  ASSERT_NO_FATAL_FAILURE(OpenInstance());
  // The control: with the good record back, the package refused in the cases above is accepted.
  EXPECT_EQ(flash(newer).outcome, Outcome::kFlashed) << steps_;
}

// A board of the earlier form kept the count alone in monotonic_count.bin: the first command
// that holds the board alone moves it into the flash state; one that only reads leaves it.
TEST_F(SignedFlash, AnEarlierCountFileIsMovedIntoTheFlashStateOnce) {
  ASSERT_NO_FATAL_FAILURE(CreateInstance(
      testing::FirmwareBoardToml("model = \"MODEL X1\"\n", "[acpi]\n" + std::string(kTrusting))));
  std::array<std::uint8_t, 8> count{};
  // The earlier file is the bare count, 8 bytes with the low one first, without signature or
  // digest.
  formats::StoreLe64(count, 0, 7);
  WriteText(inst_ / "monotonic_count.bin", std::string(count.begin(), count.end()));

  // A reading board must report the count from the earlier file, yet leave both files as they are.
  const std::string error = Reopen(BoardAccess::kRead);
  ASSERT_NE(board_, nullptr) << error;
  EXPECT_EQ(Fact(*board_, "monotonic count"), "7");
  board_.reset();
  EXPECT_TRUE(fs::exists(inst_ / "monotonic_count.bin"));
  EXPECT_FALSE(fs::exists(inst_ / "flash_state.bin"));

  // Opens for writing, which is when the move happens: the earlier file goes and the 88-byte
  // record takes its place.
  ASSERT_NO_FATAL_FAILURE(OpenInstance());
  EXPECT_FALSE(fs::exists(inst_ / "monotonic_count.bin"));
  EXPECT_EQ(fs::file_size(inst_ / "flash_state.bin"), 88u);
  EXPECT_EQ(Fact(*board_, "monotonic count"), "7");
  // The moved count must also be enforced and not just shown, so a package with count 6 is
  // refused.
  const Package six = Signed(Package(Image("MODEL X1", 6)), maker_, 6);
  const Bytes data = six.Data();
  WriteText(inst_ / "C" / "PKG.EXE", std::string(data.begin(), data.end()));
  RawRequest(FlashRequest::Make(0, six.Offset(), "\\PKG.EXE").Encode());
  EXPECT_NE(StartUp().reason.find("monotonic count 6 is below the last flashed, 7"),
            std::string::npos);

  // A link in its place is not followed: the floor is unknown, not the link's 0.
  board_.reset();
  // Without the state file the board turns to the earlier one again, which is now a link to eight
  // zero bytes.
  fs::remove(inst_ / "flash_state.bin");
  WriteText(dir_.path() / "zero", std::string(8, '\0'));
  fs::create_symlink(dir_.path() / "zero", inst_ / "monotonic_count.bin");
  ASSERT_NO_FATAL_FAILURE(OpenInstance());
  EXPECT_NE(Fact(*board_, "monotonic count").find("monotonic_count.bin: is a symbolic link"),
            std::string::npos)
      << Fact(*board_, "monotonic count");
}

// The firmware's own version floor: the running firmware's minimum holds whatever the
// request's options, /X included; a board that trusts no certificate leaves that to the tool.
TEST_F(SignedFlash, TheFirmwareRefusesAVersionBelowItsMinimumWhateverTheOptions) {
  // The board runs L1.05 and allows versions down to 1.03.
  const std::string running = "model = \"MODEL X1\"\nminor = 5\nmin_major = 1\nmin_minor = 3\n";
  // Both packages have count 9, which is no conflict because a new board is built for each case.
  const Package older = Signed(Package(Image("MODEL X1", 2)), maker_, 9);
  const Package least = Signed(Package(Image("MODEL X1", 3)), maker_, 9);
  // The second row goes back from L1.05 to L1.03 and is flashed: the floor is the stated minimum,
  // not the running version. The third shows that the floor belongs to boards with a trusted
  // certificate.
  const struct {
    const char* what;
    const char* flash;
    const Package* package;
    const char* reason;  // nullptr: flashed
  } cases[] = {
      {"below the minimum, with /X", kTrusting, &older,
       "the image's version L1.02 is below the running firmware's minimum 1.03, which this "
       "board's firmware enforces whatever the tool's options"},
      {"at the minimum", kTrusting, &least, nullptr},
      {"below the minimum on a board that trusts no certificate", "", &older, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board_ =
        testing::MakeBoard(testing::FirmwareBoardToml(
                               running, "[acpi]\n[dos]\ndrive_c = \"C\"\n" + std::string(c.flash)),
                           dir_.path());
    ASSERT_NE(board_, nullptr);
    Put("PKG.EXE", c.package->Data());
    // The option /X is set in all three cases, so a refusal shows that it does not lift the floor.
    RawRequest(
        FlashRequest::Make(FlashRequest::kOptionX, c.package->Offset(), "\\PKG.EXE").Encode());
    const fw::FlashStartUpResult r = StartUp();
    if (c.reason == nullptr) {
      EXPECT_EQ(r.outcome, Outcome::kFlashed) << r.reason;
    } else {
      EXPECT_EQ(r.outcome, Outcome::kRefused);
      EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
      EXPECT_EQ(Fact(*board_, "version"), "L1.05");
    }
  }
}

// A trusted_certificate file of several certificates: each is trusted.
TEST_F(SignedFlash, EachCertificateOfTheTrustedFileIsTrusted) {
  // Two PEM certificates one after the other; the board lists them in the order of the file.
  WriteText(dir_.path() / "both.pem", other_.certificatePem + maker_.certificatePem);
  board_ = Make("[flash]\ntrusted_certificate = \"both.pem\"\n");
  ASSERT_NE(board_, nullptr);
  EXPECT_EQ(Fact(*board_, "trusted certificate"), "CN=Someone Else; CN=Trevlo Maker");
  // Each flash names the one certificate its signer leads to, not the whole file.
  EXPECT_EQ(Flash(Signed(Package(Image("MODEL X1", 1)), maker_, 1)).outcome, Outcome::kFlashed)
      << steps_;
  EXPECT_NE(steps_.find("holds for the trusted certificate CN=Trevlo Maker: signed"),
            std::string::npos)
      << steps_;
  // Count 2 follows the 1 of the other signer's package, so the count cannot be what decides here.
  EXPECT_EQ(Flash(Signed(Package(Image("MODEL X1", 2)), other_, 2)).outcome, Outcome::kFlashed)
      << steps_;
  EXPECT_NE(steps_.find("holds for the trusted certificate CN=Someone Else: signed"),
            std::string::npos)
      << steps_;
  // An unsigned package leads to no certificate, so this reason names both.
  const fw::FlashStartUpResult r = Flash(Package(Image("MODEL X1", 3)));
  EXPECT_NE(r.reason.find("signed for its trusted certificates CN=Someone Else; CN=Trevlo Maker"),
            std::string::npos)
      << r.reason;
}

TEST_F(SignedFlash, ABoardWithoutATrustedCertificateFlashesASignedPackageAsItsImage) {
  board_ = Make();
  // The signer is one that no board here has been told to trust, and the image is flashed all the
  // same.
  const fw::FlashStartUpResult r = Flash(Signed(Package(Image("MODEL X1", 4)), other_, 1));
  EXPECT_EQ(r.outcome, Outcome::kFlashed) << r.reason;
  // Without a trusted certificate the authentication is not even reported, and the count is not
  // kept as a floor.
  EXPECT_EQ(steps_.find("authentication"), std::string::npos) << steps_;
  EXPECT_EQ(steps_.find("signature"), std::string::npos) << steps_;
  EXPECT_EQ(Fact(*board_, "version"), "L1.04");
  EXPECT_EQ(Fact(*board_, "monotonic count"), "<none>");
}

TEST_F(SignedFlash, ATrustedCertificateTheBoardCannotReadIsABoardFileError) {
  // The board file's folder is sub/; maker.cert.pem lies above it.
  fs::create_directories(dir_.path() / "sub");
  // Has the opening marker of a certificate but no end, so it looks right at first glance.
  WriteText(dir_.path() / "sub" / "not.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n");
  // Well-formed PEM, but a private key and not a certificate.
  WriteText(dir_.path() / "sub" / "key.pem", maker_.keyPem);
  // The certificate behind the link is a good one, as is the one named with "../"; it is their
  // place outside the board file's folder that gets them refused.
  fs::create_symlink(dir_.path() / "maker.cert.pem", dir_.path() / "sub" / "link.pem");
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"missing.pem", "flash.trusted_certificate"},
      {"not.pem", "holds no certificate in PEM form"},
      {"key.pem", "holds no certificate in PEM form"},
      {"../maker.cert.pem", "flash.trusted_certificate"},
      {"link.pem", "flash.trusted_certificate"},
  };
  for (const auto& c : cases) {
    // The second argument is the folder that names in the board file are relative to, so
    // "../maker.cert.pem" would lead to the real certificate.
    const auto board = instance::VirtualBoard::FromToml(
        testing::FirmwareBoardToml(
            "model = \"MODEL X1\"\n",
            std::string("[flash]\ntrusted_certificate = \"") + c.name + "\"\n"),
        dir_.path() / "sub");
    EXPECT_FALSE(board) << c.name;
    const std::string& error = board.error();
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
}  // namespace trevlo::board

// trevlo-pack as its users run it: images, packages, and what inspect says about them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/stdio_file.h"
#include "formats/capsule_header.h"
#include "formats/identity_record.h"
#include "formats/image_authentication.h"
#include "formats/package_trailer.h"
#include "formats/place_offset.h"
#include "support/openssl_cli.h"
#include "support/package_bytes.h"
#include "support/program_run.h"
#include "support/test_signer.h"
#include "tool/package_image_check.h"
#include "tool/place_offset_search.h"

namespace trevlo::tool {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::size_t kToolSize = 1024;
// 128 KiB, the size the "image" command gives when no --size is passed. The expected offsets in
// the messages below rest on it.
constexpr std::size_t kImageSize = 0x20000;
// 64 KiB before the end of a default image. With --size 256K the record moves to 0x30000, so tests
// with larger images use their own offset.
constexpr std::size_t kRecordInImage = 0x10000;
// 0x400 + 23 + 28 = 0x433 is where the image starts in an unsigned package, and 0x433 + 0x10000 =
// 0x10433 is the record's file offset that the expected messages spell out. A signed package has a
// longer capsule header, so this constant does not hold there.
constexpr std::size_t kRecordInPackage = kToolSize + 23 + 28 + kRecordInImage;

// Gives each test its own folder with a tool.exe in it. The helpers that make files use ASSERT
// inside void functions: a failure there marks the test as failed but returns only from the
// helper, so the test body runs on with whatever files exist.
class PackCommandTest : public ::testing::Test {
 protected:
  // The status is compared with 0 for success, 1 for a refused input or package, and 2 for a
  // command line that cannot be parsed.
  struct Result {
    int status;
    std::string out, err;
  };

  // The folder's name joins the test's name and the process id, so tests that run at the same time
  // in separate processes do not share files. A folder left under the same name is removed first,
  // because several tests compare the full list of files.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("trevlo-pack-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // A DOS program of two full pages.
    Write("tool.exe", test_support::MzStub(kToolSize));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Quotes the path for the command line, so the name must hold no single quote itself. Joining an
  // absolute name to a path gives that name alone: P("/dev/zero") is '/dev/zero', not a file in
  // the folder, and the refusal tables rely on this.
  std::string P(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }

  // Blocks until the program has ended, so the files it writes can be read as soon as this
  // returns. A non-zero status is handed back rather than failed here, since many tests expect
  // one.
  Result Pack(const std::string& args) const {
    test_support::ProgramRun run = test_support::RunProgram("trevlo-pack", args, dir_);
    return {run.status, std::move(run.out), std::move(run.err)};
  }

  void Write(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // bytes are in the file before a later Pack() opens it. An existing file of that name is
    // replaced.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened gives an empty vector, not a failure. Tests that index into the
  // result depend on the file having been made before.
  Bytes Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::string Text(const std::string& name) const {
    const Bytes b = Read(name);
    return std::string(b.begin(), b.end());
  }
  // Sorted because a directory is listed in no particular order, and the lists taken before and
  // after a command are compared element by element. Only names are compared, not contents.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // An image of `options` ("--size 256K") besides its fields.
  void MakeImage(const std::string& name, const std::string& model = "TR-B450 PRO",
                 const std::string& options = "") const {
    // The model is in quotes because the default one holds a space. The minimum version 1.00 is
    // passed for each image made here, which is why it turns up in the inspect output.
    const Result r =
        Pack("image --model '" + model + "' --version L2.05 --date 2026/12/01 --min 1.00 " +
             options + " -o " + P(name));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // `out` built from tool.exe and rom.bin.
  void Build(const std::string& options, const std::string& out = "pkg.exe") const {
    // Takes tool.exe and rom.bin as they are at the moment of the call. Tests that need a special
    // image overwrite rom.bin first and then call this.
    const Result r = Pack("build --tool " + P("tool.exe") + " --image " + P("rom.bin") + " " +
                          options + " -o " + P(out));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // rom.bin, then pkg.exe built from it.
  void MakePackage(const std::string& options = "--base-name TREVLO") const {
    MakeImage("rom.bin");
    Build(options);
  }

  // Makes the trailer fit a changed package again: SHA-256 over everything but the last 32 bytes,
  // written into those 32 bytes. The package must therefore be at least 32 bytes long and still
  // end in a trailer; on a shortened file this would overwrite image bytes.
  static void RewriteTrailer(Bytes& package) {
    formats::Sha256 sha;
    sha.Update(std::span(package).first(package.size() - 32));
    formats::PackageTrailer trailer{};
    ASSERT_TRUE(sha.Finish(trailer));
    std::copy(trailer.begin(), trailer.end(), package.end() - 32);
  }

  fs::path dir_;
};

// Checks the same package three ways: byte by byte against the layout, through the functions the
// flashing tool uses to find its records, and through the text of "inspect". A change in the
// layout has to agree in all three.
TEST_F(PackCommandTest, BuildLaysOutThePackageAndTheToolFindsItsRecords) {
  MakePackage("--base-name TREVLO --flags 0x50000");
  const Bytes package = Read("pkg.exe");
  ASSERT_EQ(package.size(), kToolSize + 23 + 28 + kImageSize + 32);
  EXPECT_TRUE(std::equal(package.begin(), package.begin() + kToolSize, Read("tool.exe").begin()));

  // The record starts right where the program image ends. Its Offset counts from the start of the
  // file, not from the record: 1024 + 23 = 1047, which inspect prints as 0x417.
  const auto place = formats::PlaceOffset::Decode(std::span(package).subspan<kToolSize, 23>());
  EXPECT_TRUE(place.HasSignature());
  EXPECT_EQ(place.Offset, kToolSize + 23);  // the capsule's file offset
  EXPECT_EQ(place.BaseNameText(), "TREVLO");

  const auto capsule =
      formats::CapsuleHeader::Decode(std::span(package).subspan<kToolSize + 23, 28>());
  EXPECT_EQ(capsule.CapsuleGuid, formats::CapsuleHeader::kTrevloPackageGuid);
  EXPECT_EQ(capsule.HeaderSize, 28u);
  EXPECT_EQ(capsule.Flags, 0x50000u);
  // The capsule's size counts its own header as well as the image, here 28 + 0x20000 = 0x2001C.
  // The trailer lies outside the capsule and is not counted.
  EXPECT_EQ(capsule.CapsuleImageSize, 28 + kImageSize);
  const Bytes image = Read("rom.bin");
  EXPECT_TRUE(std::equal(image.begin(), image.end(), package.begin() + kToolSize + 23 + 28));

  // Renewing the trailer of an untouched package must change nothing. This proves the build's
  // trailer right, and also shows that RewriteTrailer() computes the same hash the damage tests
  // below depend on.
  Bytes retrailered = package;
  RewriteTrailer(retrailered);
  EXPECT_EQ(retrailered, package);

  auto file = base::StdioFile::Open(dir_ / "pkg.exe", "rb");
  ASSERT_NE(file, nullptr);
  std::ostringstream out;
  // The image was made with the model in capitals and the minimum version 1.00. Asking with a
  // lower-case model must still fit, and the version 1, 0 passed here equals that minimum, so the
  // bound itself is accepted.
  EXPECT_EQ(CheckPackageImage(*file, 1, 0, "tr-b450 pro", out), kPackageImageFits) << out.str();
  formats::PlaceOffset found;
  ASSERT_TRUE(FindPlaceOffset(*file, found));
  // The record found by scanning must equal the one decoded at the known offset, so the scan has
  // not stopped at other bytes of the file.
  EXPECT_EQ(found, place);

  const Result inspect = Pack("inspect " + P("pkg.exe"));
  EXPECT_EQ(inspect.status, 0) << inspect.out;
  // The offsets follow from the layout: the tool ends at 0x400, the capsule begins at 0x417, and
  // the identity record is at 0x433 + 0x10000 = 0x10433.
  for (const char* line : {"program image:       MZ, ends at 0x400 (1024)\n",
                           "Place_Offset record: at 0x400, Offset 0x417, BaseName \"TREVLO\"\n",
                           "identity record:     at 0x10433 (image offset 0x10000), model "
                           "\"TR-B450 PRO\", version L2.05, date 2026/12/01, minimum 1.00, "
                           "checksum ok\n",
                           "trailer:             SHA-256 matches\n", "the package is usable\n"})
    EXPECT_THAT(inspect.out, HasSubstr(line)) << line << inspect.out;
  EXPECT_THAT(inspect.out, Not(HasSubstr("warning")));
}

// inspect --json: the same findings as one object, numbers as numbers; an unusable package
// exits 1 with its errors listed, a file that cannot be read gives {"error":...}.
TEST_F(PackCommandTest, InspectAsJson) {
  MakePackage("--base-name TREVLO");
  const Result good = Pack("inspect --json " + P("pkg.exe"));
  ASSERT_EQ(good.status, 0) << good.out << good.err;
  // The parser throws on anything that is not one JSON value, so this also demands that standard
  // output holds the object and no other text.
  const auto object = nlohmann::json::parse(good.out);
  EXPECT_EQ(object["usable"], true);
  EXPECT_EQ(object["place_offset"]["file_offset"], kToolSize);
  EXPECT_EQ(object["place_offset"]["base_name"], "TREVLO");
  // An unsigned capsule: its header size is the bare 28 bytes, with no authentication data counted
  // in.
  EXPECT_EQ(object["capsule"]["header_size"], 28);
  EXPECT_EQ(object["identity_record"]["record"]["model_name"], "TR-B450 PRO");
  EXPECT_EQ(object["trailer"], "matches");
  EXPECT_TRUE(object["errors"].empty());

  // The last byte of the file belongs to the trailer, so flipping it leaves the tool, the records
  // and the image intact and only the hash comparison fails.
  Bytes damaged = Read("pkg.exe");
  damaged.back() ^= 0xFF;  // the trailer's hash no longer matches
  Write("damaged.exe", damaged);
  const Result bad = Pack("inspect --json " + P("damaged.exe"));
  EXPECT_EQ(bad.status, 1);
  const auto refused = nlohmann::json::parse(bad.out);
  EXPECT_EQ(refused["usable"], false);
  EXPECT_FALSE(refused["errors"].empty()) << bad.out;

  // No file of this name was written. The answer must still be JSON, so that a caller that parses
  // the output gets an object here too.
  const Result missing = Pack("inspect --json " + P("none.exe"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(nlohmann::json::parse(missing.out).contains("error")) << missing.out;
}

TEST_F(PackCommandTest, PackagesALinuxExecutable) {
  MakeImage("rom.bin");
  // Uses the running test program as the tool, since it is an ELF file that is sure to exist. The
  // link is resolved here because /proc/self/exe would name a different program once another
  // process opens it.
  const std::string self = "'" + fs::read_symlink("/proc/self/exe").string() + "'";
  const Result build = Pack("build --tool " + self + " --image " + P("rom.bin") +
                            " --base-name TOOL -o " + P("pkg"));
  ASSERT_EQ(build.status, 0) << build.err;
  // The package has to stay runnable, so it takes over the tool's permission bits, the execute
  // bits among them.
  EXPECT_EQ(fs::status(dir_ / "pkg").permissions(), fs::status("/proc/self/exe").permissions());
  const Result inspect = Pack("inspect " + P("pkg"));
  EXPECT_EQ(inspect.status, 0) << inspect.out;
  EXPECT_THAT(inspect.out, HasSubstr("program image:       ELF64"));

  // A package is no tool to package again: its image no longer ends at the file's end.
  const Result again = Pack("build --tool " + P("pkg") + " --image " + P("rom.bin") +
                            " --base-name TOOL -o " + P("pkg2"));
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("is it a package already?"));
}

// Each case breaks one input of an otherwise good build. Besides the message, the list of files
// must stay the same: neither pkg.exe nor a temporary file may remain after a refusal.
TEST_F(PackCommandTest, BuildRefusesAndLeavesNothingBehind) {
  MakeImage("rom.bin");
  Write("text.exe", Bytes{'h', 'e', 'l', 'l', 'o'});
  // One byte behind a program image of 1024 bytes gives a file of 1025. A build demands that the
  // image end exactly at the file's end, because the Place_Offset record has to follow the image
  // directly.
  Bytes padded = Read("tool.exe");
  padded.push_back(0);
  Write("padded.exe", padded);
  Write("blank.bin", Bytes(kImageSize, 0xFF));
  Bytes badSum = Read("rom.bin");
  // Flips one bit inside the record without correcting its checksum. The signature is still there,
  // yet the build must treat the image as holding no identity record.
  badSum[kRecordInImage + 0x2C] ^= 1;
  Write("badsum.bin", badSum);
  Bytes dollar = Read("rom.bin");
  // The scan takes a 64-byte block at a '$'. One placed 10 bytes before the record makes a block
  // that covers the record's first 54 bytes, so the scan passes over the real signature. The
  // record itself stays valid.
  dollar[kRecordInImage - 10] = '$';
  Write("dollar.bin", dollar);
  // A record at the image's very start lies in the block the identity scan takes at the
  // Place_Offset record's '$'.
  Bytes atStart(4096, 0xFF);
  std::copy(badSum.begin() + kRecordInImage, badSum.begin() + kRecordInImage + 64, atStart.begin());
  // The record was copied from badSum, where this bit is flipped. Flipping it once more restores
  // the valid checksum, so the case fails for the record's place alone. In the package it lies at
  // 0x433, inside the block 0x400 to 0x43F that begins at the Place_Offset record.
  atStart[0x2C] ^= 1;
  Write("atstart.bin", atStart);
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);  // would wait for a writer

  struct Case {
    std::string tool, image, options, message;
  };
  // Some values sit just past a limit: 12 letters where a base name holds 11, and 0x100000000, the
  // first number that needs 33 bits. The inner quotes in 'A B' keep the space within one argument,
  // so that the name check sees it.
  const Case cases[] = {
      {"tool.exe", "rom.bin", "--base-name TOOLNAMELONG", "holds at most 11"},
      {"tool.exe", "rom.bin", "--base-name A.B",
       "the character '.' (0x2E), which a DOS short name"},
      {"tool.exe", "rom.bin", "--base-name 'A B'", "the character ' ' (0x20)"},
      {"tool.exe", "rom.bin", "--base-name T --capsule-guid nonsense", "is not a GUID"},
      {"tool.exe", "rom.bin", "--base-name T --flags 0x100000000", "is not a 32-bit number"},
      {"missing.exe", "rom.bin", "--base-name T", "cannot open the tool"},
      {"text.exe", "rom.bin", "--base-name T", "not an MZ or little-endian ELF executable"},
      {"padded.exe", "rom.bin", "--base-name T",
       "a program image of 1024 bytes, but the file holds 1025"},
      {"tool.exe", "missing.bin", "--base-name T", "cannot open the image"},
      {"tool.exe", "blank.bin", "--base-name T", "holds no identity record"},
      {"tool.exe", "badsum.bin", "--base-name T", "holds no identity record"},
      {"tool.exe", "dollar.bin", "--base-name T", "the tool's scans would not find its records"},
      {"tool.exe", "atstart.bin", "--base-name T", "the tool's scans would not find its records"},
      {"fifo", "rom.bin", "--base-name T", "the tool " + (dir_ / "fifo").string() + " is not a"},
      {"/dev/zero", "rom.bin", "--base-name T", "the tool /dev/zero is not a regular file"},
      {"tool.exe", "fifo", "--base-name T", "the image " + (dir_ / "fifo").string() + " is not a"},
      {"tool.exe", "/dev/zero", "--base-name T", "the image /dev/zero is not a regular file"},
      {"tool.exe", ".", "--base-name T", "is not a regular file"},
  };
  // Taken after the inputs are written, so the list holds the broken files and the FIFO too, and a
  // refused build must neither add a name nor remove one.
  const std::vector<std::string> before = Files();
  for (const Case& c : cases) {
    const Result r = Pack("build --tool " + P(c.tool) + " --image " + P(c.image) + " " + c.options +
                          " -o " + P("pkg.exe"));
    EXPECT_EQ(r.status, 1) << c.options;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.message << "\n" << r.err;
    EXPECT_EQ(Files(), before) << c.options;
  }
  // The hidden record is shown where the tool's scan loses it.
  const Result hidden = Pack("build --tool " + P("tool.exe") + " --image " + P("dollar.bin") +
                             " --base-name T -o " + P("pkg.exe"));
  // The numbers follow from the '$' at image offset 0xFFF6: 0x433 + 0xFFF6 = 0x10429, ten bytes
  // before the record at 0x10433.
  EXPECT_THAT(hidden.err,
              HasSubstr("error: the identity record at 0x10433 is hidden from the tool: "
                        "its scan takes the 64-byte block that begins with the '$' at 0x10429"));
}

TEST_F(PackCommandTest, BuildWarnsOfABaseNameCutForTheCopy) {
  // Ten letters keep within the record's limit of 11, so the build goes through, but the copy's
  // name has room for eight. This is a warning and not an error, hence status 0 from inspect.
  MakePackage("--base-name ABCDEFGHIJ");
  const Result inspect = Pack("inspect " + P("pkg.exe"));
  EXPECT_EQ(inspect.status, 0);
  EXPECT_THAT(inspect.out,
              HasSubstr("warning: the base name \"ABCDEFGHIJ\" is cut to \"ABCDEFGH\""));
}

TEST_F(PackCommandTest, InspectReportsDamagedPackages) {
  MakePackage();
  const Bytes good = Read("pkg.exe");
  // Applies one change to a fresh copy of the good package, so that no case inherits the damage of
  // another.
  auto damaged = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  // `errors` lists all the errors expected, not a selection: the loop below compares their number
  // as well as their texts.
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> errors;
  };
  // Cases that call RewriteTrailer() show one fault alone; the others leave the old trailer in
  // place and expect its error too. Cutting 100 bytes off 0x20453 leaves 0x203EF, and 0x203CF of
  // them before the last 32. The capsule still claims to reach 0x417 + 28 + 0x20000 = 0x20433, so
  // both errors appear.
  const Case cases[] = {
      {"cut short",
       damaged([](Bytes& b) { b.resize(b.size() - 100); }),
       {"the capsule's sizes reach 0x20433, beyond the file's 0x203CF bytes before its trailer",
        "the trailer does not match"}},
      {"trailer wrong",
       damaged([](Bytes& b) { b[kToolSize + 23 + 28 + 5] = 0; }),
       {"the trailer does not match"}},
      {"record hidden",
       damaged([](Bytes& b) {
         // Puts a '$' three bytes ahead of the record. The scan's 64-byte block then starts at
         // 0x10430 and covers the record's signature at 0x10433.
         b[kRecordInPackage - 3] = '$';
         RewriteTrailer(b);
       }),
       {"the identity record at 0x10433 is hidden from the tool"}},
      {"model with trailing dots",
       damaged([](Bytes& b) {
         // A view into the copy, so the bytes written back through it land in the package. The
         // record's checksum is renewed first and the package's trailer after it, since the
         // trailer's hash covers the record.
         const auto record = std::span(b).subspan(kRecordInPackage, 64);
         auto r = formats::IdentityRecord::Decode(record.first<64>());
         r.SetModelName("TR-B450.");
         r.FixCheckSum();
         const auto bytes = r.Encode();
         std::copy(bytes.begin(), bytes.end(), record.begin());
         RewriteTrailer(b);
       }),
       {"the model name \"TR-B450.\" ends in '.'"}},
      {"no Place_Offset record",
       damaged([](Bytes& b) {
         // Changes the second character of the record's signature, so the record is no longer
         // recognised although its other fields are unchanged.
         b[kToolSize + 1] = 'o';
         RewriteTrailer(b);
       }),
       {"no Place_Offset record behind the program image"}},
      {"capsule offset beyond the file",
       damaged([](Bytes& b) {
         // Byte 11 of the record is the highest byte of the little-endian Offset. Setting it to
         // 0x7F turns 0x00000417 into 0x7F000417, far beyond the file.
         b[kToolSize + 11] = 0x7F;
         RewriteTrailer(b);
       }),
       {"the Place_Offset record's Offset 0x7F000417 leaves no room for a capsule header"}},
      {"empty", {}, {"program image: not an MZ or little-endian ELF executable"}},
      {"program image only",
       Read("tool.exe"),
       {"the program image ends at 0x400, and the file holds only 0x400 bytes"}},
  };
  for (const Case& c : cases) {
    Write("damaged.exe", c.bytes);
    const Result r = Pack("inspect " + P("damaged.exe"));
    EXPECT_EQ(r.status, 1) << c.what;
    std::size_t errors = 0;
    // Counts the lines that begin with "error: ". The leading line break keeps the word from being
    // counted in the middle of a line, and the step past each match lets the search move on to the
    // next one.
    for (std::size_t at = 0; (at = r.out.find("\nerror: ", at)) != std::string::npos; ++at)
      ++errors;
    EXPECT_EQ(errors, c.errors.size()) << c.what << "\n" << r.out;
    for (const std::string& error : c.errors)
      EXPECT_THAT(r.out, HasSubstr("error: " + error)) << c.what << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr("the package is unusable\n")) << c.what;
  }
}

TEST_F(PackCommandTest, InspectRefusesWhatIsNotARegularFile) {
  // A FIFO and a device would be read for ever, a folder would give a size of 2^63-1.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // The paths are quoted here without P(), so that "." reaches the program as it stands and the
  // message can be compared with the very path that was given.
  for (const std::string& path :
       {(dir_ / "fifo").string(), std::string("/dev/zero"), dir_.string(), std::string(".")}) {
    const Result r = Pack("inspect '" + path + "'");
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_EQ(r.out, "") << path;
    // The whole of standard error is compared, not a part of it, so no second message may follow
    // the refusal.
    EXPECT_EQ(r.err, "trevlo-pack: error: " + path + " is not a regular file\n") << path;
  }
}

// The tool checks the first identity record it finds; the flashed firmware carries the first
// valid one in the image's last 128 KiB. When they differ, the tool's checks say nothing about
// what is flashed.
TEST_F(PackCommandTest, InspectRefusesAToolRecordThatIsNotTheFirmwares) {
  // The image is 0x40000 bytes long, so its last 128 KiB begin at 0x20000. The record made by the
  // command lies inside them, at 0x30000; the copy planted at 0x100 lies before them and is met
  // first by a scan.
  MakeImage("rom.bin", "TR-B450 PRO", "--size 256K");
  Bytes image = Read("rom.bin");
  constexpr std::size_t kFirmwareRecord = 0x30000;
  auto early = formats::IdentityRecord::Decode(
      std::span(image).subspan(kFirmwareRecord).first<formats::IdentityRecord::kSize>());
  // Makes the early record differ from the later one, 2.06 against 2.05. Its checksum is renewed
  // so that it counts as valid; otherwise the scan would not settle on it and the two places would
  // agree.
  early.MinorVersion = 6;
  early.FixCheckSum();
  const auto bytes = early.Encode();
  std::copy(bytes.begin(), bytes.end(), image.begin() + 0x100);  // outside the last 128 KiB
  Write("rom.bin", image);
  Build("--base-name T");

  // The build itself succeeds; the mismatch is reported by inspect. The offsets are 0x433 + 0x100
  // = 0x533 for the early record and 0x433 + 0x30000 = 0x30433 for the firmware's.
  const Result r = Pack("inspect " + P("pkg.exe"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_THAT(r.out,
              HasSubstr("error: the identity record the tool checks, at 0x533, is not the one the "
                        "flashed firmware carries, the first valid one in the image's last 128 "
                        "KiB, at 0x30433: model \"TR-B450 PRO\", version L2.05"));
}

// The tool's identity record against the capsule's image as its header places it, whether or
// not the capsule passes the package rules: outside the image, or before the last 128 KiB
// that the firmware area shows.
TEST_F(PackCommandTest, InspectWarnsOfAToolRecordOutsideTheMappedImage) {
  MakePackage();
  // Read into memory before the next lines replace rom.bin, because the first case still needs a
  // package of the 128 KiB image.
  const Bytes package = Read("pkg.exe");
  // A 256 KiB image whose first record lies at image offset 0x100.
  MakeImage("rom.bin", "TR-B450 PRO", "--size 256K");
  Bytes image = Read("rom.bin");
  // An exact copy, unlike in the test before: the record the tool checks and the firmware's have
  // the same content, and what is left to report is where the first one lies.
  std::copy_n(image.begin() + 0x30000, formats::IdentityRecord::kSize, image.begin() + 0x100);
  Write("rom.bin", image);
  Build("--base-name TREVLO", "early.exe");
  const Bytes early = Read("early.exe");
  // Takes the package by value and returns the changed copy, so `package` and `early` stay as
  // built. The new sizes may contradict the header's rules, which is the point, and the trailer is
  // renewed last because its hash covers the header.
  const auto withCapsule = [](Bytes b, std::uint32_t headerSize, std::uint32_t capsuleImageSize) {
    const auto bytes = std::span(b).subspan<kToolSize + 23, formats::CapsuleHeader::kSize>();
    auto capsule = formats::CapsuleHeader::Decode(bytes);
    capsule.HeaderSize = headerSize;
    capsule.CapsuleImageSize = capsuleImageSize;
    const auto encoded = capsule.Encode();
    std::copy(encoded.begin(), encoded.end(), bytes.begin());
    RewriteTrailer(b);
    return b;
  };

  struct Case {
    const char* what;
    Bytes bytes;
    const char* warning;
  };
  // 0x40000 - 0x100 = 0x3FF00. The third case expects the same distance although its HeaderSize is
  // 0x10: the capsule's end still follows from its start and its total size.
  const char* const before =
      "the identity record lies 0x3FF00 bytes before the image's end, outside its last 128 KiB";
  const Case cases[] = {
      {"the capsule ends before the record", withCapsule(package, 28, 28 + 0x100),
       "the identity record at 0x10433 lies outside the capsule's image"},
      {"the record before the image's last 128 KiB", early, before},
      {"the same with a HeaderSize below the header's", withCapsule(early, 0x10, 28 + 0x40000),
       before},
  };
  for (const Case& c : cases) {
    Write("placed.exe", c.bytes);
    // The status is left unchecked, because some of these capsules also break the package rules.
    // Only the warning about the record's place matters, and it has to appear either way.
    const Result r = Pack("inspect " + P("placed.exe"));
    EXPECT_THAT(r.out, HasSubstr(std::string("warning: ") + c.warning)) << c.what << "\n" << r.out;
  }
}

TEST_F(PackCommandTest, InspectWarnsOfASecondPlaceOffsetRecord) {
  MakeImage("rom.bin");
  Bytes image = Read("rom.bin");
  formats::PlaceOffset other;
  other.SetSignature();
  other.Offset = 0x1234;
  other.SetBaseName("OTHER");
  const auto bytes = other.Encode();
  // Image offset 0x200 becomes file offset 0x433 + 0x200 = 0x633. The build's own record at 0x400
  // comes first, so the tool works as before and the package remains usable with a warning.
  std::copy(bytes.begin(), bytes.end(), image.begin() + 0x200);
  Write("rom.bin", image);
  Build("--base-name T");
  const Result r = Pack("inspect " + P("pkg.exe"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out,
              HasSubstr("warning: a second Place_Offset record is at 0x633: the tool takes only "
                        "the first, at 0x400"));
}

TEST_F(PackCommandTest, BuildSignsTheImageAndInspectShowsAndVerifiesTheSignature) {
  // Two unrelated signers: "maker" signs the package, and "other" serves as a trusted certificate
  // that the signature does not lead to.
  test_support::WriteTestSigner(test_support::MakeTestSigner("Trevlo Maker"), dir_, "maker");
  test_support::WriteTestSigner(test_support::MakeTestSigner("Someone Else"), dir_, "other");
  MakePackage("--base-name TREVLO --sign " + P("maker.key.pem") + " --cert " + P("maker.cert.pem") +
              " --monotonic-count 0x1234");
  const Bytes package = Read("pkg.exe");
  const auto capsule =
      formats::CapsuleHeader::Decode(std::span(package).subspan<kToolSize + 23, 28>());
  // For a signed package HeaderSize covers the 28-byte header and the authentication behind it.
  // The image therefore starts at the capsule plus HeaderSize, and a fixed offset of 28 would
  // point into the authentication.
  ASSERT_GT(capsule.HeaderSize, 28u);
  EXPECT_EQ(capsule.CapsuleImageSize, capsule.HeaderSize + kImageSize);
  formats::ImageAuthentication authentication;
  std::string problem;
  // The span handed over is exactly HeaderSize - 28 bytes, the part between the fixed header and
  // the image. This must stay behind the check above, because a HeaderSize below 28 would make the
  // subtraction wrap around.
  ASSERT_TRUE(formats::ImageAuthentication::Decode(
      std::span(package).subspan(kToolSize + 23 + 28, capsule.HeaderSize - 28), authentication,
      problem))
      << problem;
  EXPECT_EQ(authentication.MonotonicCount, 0x1234u);
  // The image follows the authentication unchanged: a board that checks no signature
  // flashes it as it is.
  const Bytes image = Read("rom.bin");
  EXPECT_TRUE(std::equal(image.begin(), image.end(),
                         package.begin() + kToolSize + 23 + capsule.HeaderSize));

  // Whom a signature names is only a claim until it is verified.
  const Result shown = Pack("inspect " + P("pkg.exe"));
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr("signature:           claims to be signed by CN=Trevlo Maker, "
                                   "monotonic count 4660\n"));
  const auto claimed = nlohmann::json::parse(Pack("inspect --json " + P("pkg.exe")).out);
  EXPECT_EQ(claimed["signature"]["claims_signed_by"], "CN=Trevlo Maker");
  // Without --verify the signer's name may appear only under "claims_signed_by". "signed_by" stays
  // null until a trusted certificate has confirmed it, so a reader of the JSON cannot take a claim
  // for a fact.
  EXPECT_EQ(claimed["signature"]["signed_by"], nullptr);
  const Result verified = Pack("inspect " + P("pkg.exe") + " --verify " + P("maker.cert.pem"));
  EXPECT_EQ(verified.status, 0);
  EXPECT_THAT(verified.out,
              HasSubstr("signature:           signed by CN=Trevlo Maker, monotonic count "
                        "4660, holds for CN=Trevlo Maker\n"));
  const auto holds = nlohmann::json::parse(
      Pack("inspect --json " + P("pkg.exe") + " --verify " + P("maker.cert.pem")).out);
  EXPECT_EQ(holds["signature"]["signed_by"], "CN=Trevlo Maker");
  const Result other = Pack("inspect " + P("pkg.exe") + " --verify " + P("other.cert.pem"));
  EXPECT_EQ(other.status, 1);
  EXPECT_THAT(other.out, HasSubstr("signature:           claims to be signed by CN=Trevlo Maker, "
                                   "monotonic count 4660, does not hold for CN=Someone Else\n"));
  EXPECT_THAT(other.out,
              HasSubstr("error: the package claims to be signed by CN=Trevlo Maker, whose "
                        "certificate does not lead to the trusted certificate CN=Someone Else"));

  Bytes tampered = package;
  // Flips one bit in the image, past the whole signed header. The trailer is renewed afterwards,
  // so the hash over the file matches again and the signature alone has to notice the change.
  tampered[kToolSize + 23 + capsule.HeaderSize + 5] ^= 1;
  RewriteTrailer(tampered);
  Write("tampered.exe", tampered);
  const Result changed = Pack("inspect " + P("tampered.exe") + " --verify " + P("maker.cert.pem"));
  EXPECT_EQ(changed.status, 1);
  EXPECT_THAT(changed.out,
              HasSubstr("error: the signature does not match the image and its monotonic "
                        "count"));

  // Builds pkg.exe again without --sign, replacing the signed package. It is acceptable when
  // nobody asks for a signature, and an error as soon as --verify names a certificate.
  MakePackage();
  EXPECT_THAT(Pack("inspect " + P("pkg.exe")).out,
              HasSubstr("signature:           none (unsigned)\n"));
  const Result unsigned_ = Pack("inspect " + P("pkg.exe") + " --verify " + P("maker.cert.pem"));
  EXPECT_EQ(unsigned_.status, 1);
  EXPECT_THAT(unsigned_.out, HasSubstr("error: the package is not signed: a board that trusts "
                                       "CN=Trevlo Maker refuses it"));
}

// Sets apart two kinds of refusal: status 1 when the options can be parsed but a file or value is
// unfit, and status 2 when an option lacks the one it depends on.
TEST_F(PackCommandTest, BuildRefusesASignatureItCannotMake) {
  test_support::WriteTestSigner(test_support::MakeTestSigner("Trevlo Maker"), dir_, "maker");
  test_support::WriteTestSigner(test_support::MakeTestSigner("Someone Else"), dir_, "other");
  MakeImage("rom.bin");
  const std::string build =
      "build --tool " + P("tool.exe") + " --image " + P("rom.bin") + " --base-name T ";
  // The second and third cases swap the roles of the files: a certificate given as the key, then a
  // key given as the certificate. Both are readable PEM files, so the refusal must come from what
  // they contain.
  const struct {
    std::string options;
    int status;
    std::string message;
  } cases[] = {
      {"--sign " + P("maker.key.pem") + " --cert " + P("other.cert.pem"), 1,
       "is not the key of the certificate"},
      {"--sign " + P("maker.cert.pem") + " --cert " + P("maker.cert.pem"), 1,
       "holds no private key in PEM form that can be read without a passphrase"},
      {"--sign " + P("maker.key.pem") + " --cert " + P("maker.key.pem"), 1,
       "holds no certificate in PEM form"},
      {"--sign " + P("missing.pem") + " --cert " + P("maker.cert.pem"), 1, "cannot open"},
      {"--sign " + P("maker.key.pem") + " --cert " + P("maker.cert.pem") + " --monotonic-count -1",
       1, "--monotonic-count \"-1\" is not a 64-bit number"},
      {"--sign " + P("maker.key.pem"), 2, "requires --cert"},
      {"--monotonic-count 3", 2, "requires --sign"},
  };
  const std::vector<std::string> before = Files();
  for (const auto& c : cases) {
    const Result r = Pack(build + c.options + " -o " + P("pkg.exe"));
    EXPECT_EQ(r.status, c.status) << c.options;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.message << "\n" << r.err;
    EXPECT_EQ(Files(), before) << c.options;
  }
}

// What a signature cannot protect is said at build: no count, the last count there is, a
// private key other users can read. Only the last count is a property of the package, so
// inspect says it too.
TEST_F(PackCommandTest, BuildWarnsWhereASignatureGivesNoProtection) {
  test_support::WriteTestSigner(test_support::MakeTestSigner("Trevlo Maker"), dir_, "maker");
  MakeImage("rom.bin");
  const std::string sign = "build --tool " + P("tool.exe") + " --image " + P("rom.bin") +
                           " --base-name T -o " + P("pkg.exe") + " --cert " + P("maker.cert.pem") +
                           " --sign ";
  // 18446744073709551615 is 2^64 - 1, the top of the 64-bit count. The last case is the control:
  // an ordinary count and a key only its owner can read must give no warning in either command.
  const struct {
    std::string options;
    unsigned keyMode;
    std::string buildWarning;    // "": none at all
    std::string inspectWarning;  // "": none at all
  } cases[] = {
      {"", 0600,
       "warning: no --monotonic-count: the package is signed with count 0, which gives no "
       "rollback protection",
       ""},
      {"--monotonic-count 18446744073709551615", 0600,
       "warning: the monotonic count 18446744073709551615 is the largest there is: a board that "
       "flashes this package flashes no later one, only this very image again",
       "warning: the monotonic count 18446744073709551615 is the largest there is"},
      {"--monotonic-count 7", 0644,
       "warning: the private key " + (dir_ / "maker.key.pem").string() +
           " can be read by other users (mode 0644)",
       ""},
      {"--monotonic-count 7", 0600, "", ""},
  };
  for (const auto& c : cases) {
    // The mode appears in decimal in a failure's trace: 0600 shows as 384 and 0644 as 420.
    SCOPED_TRACE(c.options + " " + std::to_string(c.keyMode));
    // Set anew for each case, so the 0644 of one case does not carry over into the next, which
    // expects no warning.
    fs::permissions(dir_ / "maker.key.pem", static_cast<fs::perms>(c.keyMode));
    const Result built = Pack(sign + P("maker.key.pem") + " " + c.options);
    EXPECT_EQ(built.status, 0) << built.err;
    // An empty text cannot be searched for, since each string contains it. It stands for "no
    // warning at all" and needs the opposite check.
    if (c.buildWarning.empty())
      EXPECT_THAT(built.err, Not(HasSubstr("warning")));
    else
      EXPECT_THAT(built.err, HasSubstr(c.buildWarning));
    const Result inspected = Pack("inspect " + P("pkg.exe"));
    EXPECT_EQ(inspected.status, 0) << inspected.out;
    if (c.inspectWarning.empty())
      EXPECT_THAT(inspected.out, Not(HasSubstr("warning")));
    else
      EXPECT_THAT(inspected.out, HasSubstr(c.inspectWarning));
  }
}

// A --cert file with the chain above the signer: all of it goes into the signature, and the
// package is checked at build against the chain's top, as a board that trusts the root checks
// it. The signer's key and certificate must pass the signature policy before anything is made.
TEST_F(PackCommandTest, BuildSignsWithTheWholeChainAndRefusesWeakSigners) {
  test_support::OpensslCli cli(dir_);
  ASSERT_TRUE(cli.Available()) << "the openssl command is needed (scripts/install-deps.sh)";
  // Marks a certificate as one that may sign others. The root and the intermediate need it so that
  // the leaf's chain can be followed up to the root.
  const std::string ca = "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign";
  ASSERT_EQ(cli.MakeCertificate("root", "Chain Root", "rsa:2048", "", ca), "");
  // The chain is built from the top down, because each certificate is signed with the key of the
  // one named as its issuer: root, then inter under root, then leaf under inter.
  ASSERT_EQ(cli.MakeCertificate("inter", "Chain Intermediate", "rsa:2048", "root", ca), "");
  ASSERT_EQ(cli.MakeCertificate("leaf", "Chain Signer", "ec:P-256", "inter"), "");
  ASSERT_EQ(cli.MakeCertificate("weak", "Weak Signer", "rsa:1024", "root"), "");
  ASSERT_EQ(cli.MakeCertificate("tls", "TLS Server", "rsa:2048", "root",
                                "-addext keyUsage=keyEncipherment -addext "
                                "extendedKeyUsage=serverAuth"),
            "");
  ASSERT_EQ(cli.MakeCertificate("stranger", "Stranger", "rsa:2048"), "");
  for (const char* key :
       {"root.key", "inter.key", "leaf.key", "weak.key", "tls.key", "stranger.key"})
    fs::permissions(dir_ / key, fs::perms::owner_read | fs::perms::owner_write);
  Write("chain.pem", Read("leaf.pem"));
  // Appends to the leaf written just before, so the file holds signer, intermediate and root in
  // that order. These are the three certificates the build reports as carried.
  std::ofstream(dir_ / "chain.pem", std::ios::app) << Text("inter.pem") << Text("root.pem");
  // The stranger comes first on purpose: verification has to go on to the root behind it and name
  // the root, not simply the first certificate in the file.
  std::ofstream(dir_ / "trusted.pem") << Text("stranger.pem") << Text("root.pem");
  MakeImage("rom.bin");
  const std::string build = "build --tool " + P("tool.exe") + " --image " + P("rom.bin") +
                            " --base-name T --monotonic-count 1 -o " + P("pkg.exe") + " --sign ";

  const Result chained = Pack(build + P("leaf.key") + " --cert " + P("chain.pem"));
  ASSERT_EQ(chained.status, 0) << chained.err;
  EXPECT_THAT(chained.out, HasSubstr("signed by CN=Chain Signer, monotonic count 1, carrying 3 "
                                     "certificates; the signature holds for CN=Chain Root\n"));
  // A board that trusts the root, or a file of several certificates the root among them: the
  // one the chain leads to is named, not the whole file.
  for (const char* trusted : {"root.pem", "trusted.pem"}) {
    const Result r = Pack("inspect " + P("pkg.exe") + " --verify " + P(trusted));
    EXPECT_EQ(r.status, 0) << trusted << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr(", holds for CN=Chain Root\n")) << trusted << r.out;
  }

  // Both signers were issued by the same root that the good chain leads to, so the refusal rests
  // on the key's size or its permitted use, not on a missing issuer.
  const struct {
    std::string signer;
    std::string refusal;
  } weak[] = {
      {"weak",
       "the signer's certificate CN=Weak Signer has an RSA key of 1024 bits; a board "
       "accepts RSA keys of at least 2048 bits"},
      {"tls", "the signer's certificate CN=TLS Server has a key usage without digitalSignature"},
  };
  // Taken after the chained build, so pkg.exe already belongs to the list; a refused signer must
  // not leave a further file beside it.
  const std::vector<std::string> before = Files();
  for (const auto& w : weak) {
    const Result r = Pack(build + P(w.signer + ".key") + " --cert " + P(w.signer + ".pem"));
    EXPECT_EQ(r.status, 1) << w.signer;
    EXPECT_THAT(r.err, HasSubstr("trevlo-pack: error: " + w.refusal));
    EXPECT_EQ(Files(), before) << w.signer;
  }
}

TEST_F(PackCommandTest, ImageHoldsTheRecordWhereTheBoardMapsIt) {
  const Result r = Pack(
      "image --model 'TR-B450 PRO' --version L2.05A --date 2024/02/29 --min 1.10 "
      "--size 256K -o " +
      P("rom.bin"));
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes image = Read("rom.bin");
  ASSERT_EQ(image.size(), 0x40000u);
  const std::size_t at = 0x30000;  // 64 KiB before the end: 0xF0000 once mapped
  // The image is 0xFF throughout except for the record's 64 bytes. Checking both sides of the
  // record shows that nothing else was written into it.
  EXPECT_TRUE(
      std::all_of(image.begin(), image.begin() + at, [](std::uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(
      std::all_of(image.begin() + at + 64, image.end(), [](std::uint8_t b) { return b == 0xFF; }));
  const auto bytes = std::span(image).subspan(at).first<64>();
  const auto record = formats::IdentityRecord::Decode(bytes);
  EXPECT_TRUE(record.HasSignature());
  // The checksum is tested on the raw 64 bytes, not on the decoded record, so bytes that no field
  // shows are covered as well.
  EXPECT_TRUE(formats::IdentityRecord::CheckSumOk(bytes));
  EXPECT_EQ(record.Size, 64);
  EXPECT_EQ(record.ModelNameText(), "TR-B450 PRO");
  EXPECT_EQ(record.PhaseCode, 'L');
  EXPECT_EQ(record.MajorVersion, 2);
  EXPECT_EQ(record.MinorVersion, 5);
  EXPECT_EQ(record.Revison, 'A');
  EXPECT_EQ(record.Year, 2024);
  EXPECT_EQ(record.Month, 2);
  EXPECT_EQ(record.Day, 29);
  EXPECT_EQ(record.MinMajorVersion, 1);
  // The minor version is read as a decimal number: "1.10" is stored as 10, and "2.05" above as 5.
  EXPECT_EQ(record.MinMinorVersion, 10);

  // Without --size, --min and a revision letter the defaults show: 0x20000 bytes, a minimum
  // version of 0.0 and the character '0' as the revision, not a zero byte.
  ASSERT_EQ(Pack("image --model M --version X3.07 --date 2026/12/01 -o " + P("plain.bin")).status,
            0);
  const Bytes plain = Read("plain.bin");
  ASSERT_EQ(plain.size(), kImageSize);
  const auto p =
      formats::IdentityRecord::Decode(std::span(plain).subspan(kRecordInImage).first<64>());
  EXPECT_EQ(p.Revison, '0');  // no revision
  EXPECT_EQ(p.MinMajorVersion, 0);
  EXPECT_EQ(p.MinMinorVersion, 0);
}

// Builds the expected record by hand and compares it with the one the command makes from source
// text. The text pads the model name with spaces, "  TR-B450 PRO ", and the expected name has
// none, so the command has to trim it.
TEST_F(PackCommandTest, ImageTakesTheRecordFromItsSourceText) {
  formats::IdentityRecord expected;
  expected.SetSignature();
  expected.Version = 1;
  expected.Size = 0x40;
  expected.SetModelName("TR-B450 PRO");
  expected.PhaseCode = 'L';
  expected.MajorVersion = 2;
  expected.MinorVersion = 5;
  expected.Revison = 'A';
  expected.Year = 2026;
  expected.Month = 12;
  expected.Day = 1;
  std::copy_n("TAG01", 5, expected.Tag.begin());
  expected.FixCheckSum();  // the source's CheckSum: its minimum versions are 0
  // Takes the checksum as an argument, so the two source files are alike in everything else.
  auto source = [&](unsigned checkSum) {
    const std::string text =
        "; identity record\n$CN1368$\n0x01,\n0x40,\n\"  TR-B450 PRO \",\n'L',\n"
        "2,\n5,\n'A',\n2026,\n12,\n1,\n\"TAG01\",\n0,\n" +
        std::to_string(checkSum) + "\n";
    return Bytes(text.begin(), text.end());
  };
  Write("good.txt", source(expected.CheckSum));
  Write("bad.txt", source(expected.CheckSum ^ 0x55u));
  // The command line adds --min 1.10, which the source text does not hold, so the expected record
  // changes and needs a new checksum. This must come after the sources are written, as they carry
  // the checksum for minimum versions of 0.
  expected.MinMajorVersion = 1;
  expected.MinMinorVersion = 10;
  expected.FixCheckSum();

  for (const char* name : {"good.txt", "bad.txt"}) {
    const Result r = Pack("image --record " + P(name) + " --min 1.10 -o " + P("rom.bin"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The warning must appear for bad.txt and must be absent for good.txt. In both cases the
    // record in the image is the same: a wrong CheckSum in the source is reported and not copied.
    EXPECT_EQ(r.err.find("warning: the record source's CheckSum") != std::string::npos,
              std::string(name) == "bad.txt")
        << r.err;
    const Bytes image = Read("rom.bin");
    ASSERT_EQ(image.size(), kImageSize);
    EXPECT_EQ(formats::IdentityRecord::Decode(std::span(image).subspan(kRecordInImage).first<64>()),
              expected)
        << name;
  }
}

TEST_F(PackCommandTest, ImageRefusesBadFields) {
  struct Case {
    std::string options, message;
  };
  // Each part ends in a space, so the cases can join them in a row and put a bad value in place of
  // just one.
  const std::string model = "--model M ", version = "--version L2.05 ", date = "--date 2026/12/01 ";
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);  // would wait for a writer
  // Many of these values miss by little: 33 letters for a name of 32, a major version of 256 that
  // no byte can hold, a minor version of one digit instead of two, and 29 February in 2026, which
  // is no leap year.
  const Case cases[] = {
      {version + date, "give --record, or --model, --version and --date"},
      {"--model " + std::string(33, 'M') + " " + version + date, "holds at most 32"},
      {model + "--version 2.05 " + date, "--version \"2.05\" is not"},
      {model + "--version L2.5 " + date, "--version \"L2.5\" is not"},
      {model + "--version L256.00 " + date, "--version \"L256.00\" is not"},
      {model + "--version L2.05AB " + date, "--version \"L2.05AB\" is not"},
      {model + version + "--date 2026/02/29", "--date \"2026/02/29\" is not a calendar date"},
      {model + version + "--date 2026-12-01", "is not a calendar date"},
      {model + version + date + "--min 1.0", "--min \"1.0\" is not MAJOR.MINOR"},
      {model + version + date + "--size 1000", "--size \"1000\" is not a size"},
      {model + version + date + "--size 512M", "--size \"512M\" is not a size"},
      {"--record " + P("missing.txt"), "cannot open the record source " +
                                           (dir_ / "missing.txt").string() +
                                           ": No such file or directory"},
      {"--record " + P("fifo"), "the record source " + (dir_ / "fifo").string() + " is not a"},
      {"--record /dev/zero", "the record source /dev/zero is not a regular file"},
  };
  for (const Case& c : cases) {
    const Result r = Pack("image " + c.options + " -o " + P("rom.bin"));
    EXPECT_EQ(r.status, 1) << c.options;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.message << "\n" << r.err;
    // rom.bin is not made before the loop in this test, so its mere presence would mean that a
    // refused command had written an image.
    EXPECT_FALSE(fs::exists(dir_ / "rom.bin")) << c.options;
  }
  // source.txt does not exist, yet the complaint is about the options that exclude each other: the
  // command line is judged before a file is opened, and the status is 2 instead of 1.
  const Result both = Pack("image --record " + P("source.txt") + " --model M -o " + P("rom.bin"));
  EXPECT_EQ(both.status, 2) << "a command line that cannot be parsed";
  EXPECT_THAT(both.err, HasSubstr("excludes"));
}

}  // namespace
}  // namespace trevlo::tool

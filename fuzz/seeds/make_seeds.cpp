// trevlo-fuzz-seeds CORPUS_DIR EXAMPLES_DIR: writes the seed corpus of every fuzz target, each
// seed made by the system's own code (record codecs, the stage log, the profile stores, the
// flash request builder) or taken from the example board (its ACPI tables and identity record
// as its firmware builds them, its board file and lspci dump). Every seed is checked with the
// reader it is for before it is written: a package must be usable, a request accepted, a
// source text must parse. Exits 1 when any check fails.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/description/board_toml.h"
#include "board/description/lspci_dump.h"
#include "board/devices/cmos_rtc.h"
#include "board/fw/flash_package_check.h"
#include "board/fw/variable_store.h"
#include "board/fw/variable_store_file.h"
#include "board/instance/board_state.h"
#include "board/instance/virtual_board.h"
#include "chunks.h"
#include "firmware/acpi_tables.h"
#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "formats/capsule_header.h"
#include "formats/flash_request.h"
#include "formats/identity_record.h"
#include "formats/image_authentication.h"
#include "formats/little_endian.h"
#include "formats/package_trailer.h"
#include "formats/place_offset.h"
#include "formats/record_source.h"
#include "formats/variable_call_block.h"
#include "fuzz_board.h"
#include "memory_dos.h"
#include "pack/package_analysis.h"
#include "package/package_signature.h"
#include "support/package_bytes.h"
#include "support/seed_signer.h"
#include "support/test_signer.h"
#include "temp_file.h"
#include "tool/flash_request_data.h"
#include "toolkit/profiles/name_list_profile_store.h"
#include "toolkit/profiles/profile_store.h"
#include "toolkit/profiles/profile_store_handle.h"
#include "toolkit/profiles/slot_profile_store.h"
#include "toolkit/stagelog/stage_log.h"
#include "variable_table.h"

namespace {

using namespace trevlo;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Set by main from the command line before a seed function runs, and read by WriteSeed for every
// output path. The examples folder below is likewise set once and then only read.
fs::path corpusDir;
fs::path examplesDir;
// Set by Require and cleared nowhere, so a single failed check anywhere in the run makes main
// return 1.
bool failed = false;

// Reports a failed check and records it, but returns to the caller either way. The code behind a
// Require still runs, so one run can report several problems, and a caller that cannot go on
// without the value has to test it again itself, as BoardFrom and FirmwareMemorySeeds do.
void Require(bool condition, const std::string& what) {
  if (!condition) {
    std::fprintf(stderr, "trevlo-fuzz-seeds: %s\n", what.c_str());
    failed = true;
  }
}

Bytes TextBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Returns an empty string when the file cannot be opened; the failure is then already recorded.
// Binary mode keeps the file's line endings as they are, and the empty braces stand for the
// end-of-stream iterator.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Require(static_cast<bool>(in), "cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes one file, CORPUS_DIR/target/name. A seed of the same name from an earlier run is
// truncated and replaced, while files under other names stay, so renaming a seed leaves the old
// one behind. A folder that cannot be created throws instead of going through Require.
void WriteSeed(const std::string& target, const std::string& name,
               std::span<const std::uint8_t> bytes) {
  const fs::path dir = corpusDir / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  Require(static_cast<bool>(out), "cannot write " + (dir / name).string());
}

// `bytes` must not be a view of `out` itself: growing the vector may move its storage while the
// source is still being read.
void Append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Overwrites in place and never grows the vector, so at + text.size() must not exceed
// bytes.size().
void Put(Bytes& bytes, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// --- Packages ---------------------------------------------------------------------------------

// A 1 KiB DOS program whose data holds both record signatures, as the tool's own code does:
// a scan from the file's start would take them.
Bytes MzTool() {
  // The program's length matters elsewhere: FlashSeeds passes 1024 plus the Place_Offset record's
  // size as the capsule's offset, which is right only while this program is 1024 bytes long.
  return test_support::PackageBytes().bytes();
}

// A 512-byte ELF64 program: the header, one program header, and its segment.
Bytes ElfTool() {
  Bytes tool = test_support::ElfHeaders({.type = 2,        // an executable
                                         .machine = 0x3E,  // x86-64
                                         .version = 1,
                                         .headerSize = true,
                                         .segments = {{.offset = 0, .filesz = 512, .type = 1}}});
  // Padded to the length that the one segment claims (offset 0, 512 bytes). Without this the
  // Place_Offset record, which Package puts straight behind the tool, would start inside the
  // segment.
  tool.resize(512, 0);
  // A signature inside the program, at byte 384 of 512, which is not a record: a reader has to
  // start behind the program's end to pass over it.
  Put(tool, 0x180, formats::IdentityRecord::kSignature);
  return tool;
}

// Starts from the shared test record and fills in the fields that the seeds want fixed, so that
// records differ only in model, version and revision.
formats::IdentityRecord Identity(std::string_view model, std::uint8_t major, std::uint8_t minor,
                                 char revision = '0') {
  formats::IdentityRecord r = test_support::IdentityRecordFor(model, major, minor);
  r.Revison = revision;
  r.Year = 2026;
  r.Month = 3;
  r.Day = 15;
  std::copy_n("TRVL", 4, r.Tag.begin());
  r.MinMajorVersion = 1;
  // Has to come after the last field is set, since the checksum is made from the record's
  // contents. Whoever changes a field of the returned record must call it again;
  // FirmwareMemorySeeds leaves that out on purpose for its decoy.
  r.FixCheckSum();
  return r;
}

// A firmware image of `size` bytes, 0xFF-filled, with the identity record 0x100 bytes before
// its end.
Bytes Image(std::size_t size, const formats::IdentityRecord& record) {
  Bytes image(size, 0xFF);
  const auto encoded = record.Encode();
  // Needs an image of at least 256 bytes. In a 512-byte image the record starts at byte 256; in a
  // 256-byte image it starts at byte 0, directly behind the capsule header, which is what the
  // hidden-record seed is built on.
  std::copy(encoded.begin(), encoded.end(), image.end() - 0x100);
  return image;
}

// The tool, its Place_Offset record, the capsule with the image, and the trailer: the layout
// trevlo-pack build writes.
Bytes Package(Bytes tool, std::string_view baseName, const Bytes& image,
              const Bytes& authentication = {}) {
  Bytes package = std::move(tool);
  formats::PlaceOffset place;
  place.SetSignature();
  // The offset counts from the start of the file and points just past this record, at the capsule
  // header. For the 1024-byte tool it is 1024 plus the record's own size.
  place.Offset = static_cast<std::uint32_t>(package.size() + formats::PlaceOffset::kSize);
  place.SetBaseName(baseName);
  Append(package, place.Encode());
  formats::CapsuleHeader capsule;
  capsule.CapsuleGuid = formats::CapsuleHeader::kTrevloPackageGuid;
  // The header size takes in the authentication data, so a reader that skips HeaderSize bytes
  // lands on the image whether or not the package is signed. CapsuleImageSize is that header plus
  // the image, and leaves out the tool in front and the trailer behind.
  capsule.HeaderSize =
      static_cast<std::uint32_t>(formats::CapsuleHeader::kSize + authentication.size());
  capsule.CapsuleImageSize = static_cast<std::uint32_t>(capsule.HeaderSize + image.size());
  Append(package, capsule.Encode());
  Append(package, authentication);
  Append(package, image);
  formats::PackageTrailer trailer{};
  // Reads from the vector as if it were a file: a read that crosses the end is cut short, and one
  // that starts at or past the end gives 0 bytes. The early test also keeps the subtraction below
  // from wrapping round.
  const formats::ReadAt read = [&](std::uint64_t offset, std::span<std::uint8_t> buffer) {
    const std::size_t n = offset >= package.size()
                              ? 0
                              : std::min<std::size_t>(buffer.size(), package.size() - offset);
    std::copy_n(package.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  };
  // Computed while the package still ends with the image, then appended, so the trailer covers
  // everything in front of it and not itself.
  Require(formats::ComputePackageTrailer(read, package.size(), trailer), "package trailer");
  Append(package, trailer);
  return package;
}

// The EFI_FIRMWARE_IMAGE_AUTHENTICATION of `image` with `count`, signed by the seed signer
// (tests/support/seed_signer.h) at its fixed time: the same bytes at every run.
Bytes SignedAuthentication(const Bytes& image, std::uint64_t count) {
  const test_support::TestSigner& signer = test_support::SeedSigner();
  const auto pem = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  std::string problem;
  const auto key = package::SigningKey::FromPem(pem(signer.keyPem), problem);
  const auto certificate = package::Certificate::FromPem(pem(signer.certificatePem), problem);
  Require(key && certificate, "seed signer: " + problem);
  if (!key || !certificate)
    return {};
  const auto signing = package::ImageSigner::Begin(*key, *certificate, {}, problem);
  Require(signing != nullptr && signing->SetSigningTime(test_support::kSeedSigningTime, problem),
          "seed signature: " + problem);
  if (signing == nullptr)
    return {};
  signing->Update(image);
  formats::ImageAuthentication authentication;
  authentication.MonotonicCount = count;
  Require(signing->Finish(count, authentication.CertData, problem), "seed signature: " + problem);
  return authentication.Encode();
}

// Asks the package analysis for its verdict on bytes in memory, without a file on disk.
// PackageSeeds uses it both ways: two packages have to pass and the hidden-record one has to fail.
bool Usable(const Bytes& package) {
  fuzz::MemoryFile file(package);
  return pack::AnalyzePackage(file).Usable();
}

constexpr std::string_view kModel = "TR-B450 PRO";

void PackageSeeds() {
  const Bytes mz = Package(MzTool(), "TRVFLASH", Image(512, Identity(kModel, 2, 5)));
  const Bytes elf = Package(ElfTool(), "TRVFL64", Image(512, Identity(kModel, 1, 0, 'A')));
  Require(Usable(mz) && Usable(elf), "a package seed is not usable");
  WriteSeed("fuzz_package", "mz-package", mz);
  WriteSeed("fuzz_package", "elf-package", elf);
  // An image so small that its identity record starts within the Place_Offset record's
  // block, where the tool's scan never looks.
  const Bytes hidden = Package(MzTool(), "TRVFLASH", Image(256, Identity(kModel, 2, 5)));
  Require(!Usable(hidden), "the hidden-record package is usable");
  WriteSeed("fuzz_package", "hidden-record-package", hidden);
  // The same package whose image was changed after it was built: the trailer no longer fits.
  Bytes damaged = mz;
  damaged[damaged.size() - 200] ^= 0x01;
  WriteSeed("fuzz_package", "damaged-package", damaged);
  // A signed package: its signature holds for the certificate the target verifies against.
  const Bytes image = Image(512, Identity(kModel, 2, 6));
  const Bytes signedPackage = Package(MzTool(), "TRVFLASH", image, SignedAuthentication(image, 3));
  Require(Usable(signedPackage), "the signed package is not usable");
  WriteSeed("fuzz_package", "signed-package", signedPackage);
}

// --- Flash requests ---------------------------------------------------------------------------

void FlashSeeds() {
  const Bytes package = Package(MzTool(), "TRVFLASH", Image(512, Identity(kModel, 2, 5)));
  const auto seed = [&](const std::string& name, const tool::RequestOptions& options,
                        std::uint8_t choices) {
    Bytes request;
    Require(tool::BuildFlashRequest(options, 1024 + formats::PlaceOffset::kSize,
                                    base::DynString("\\TRVFLASH.EXE"), request),
            "flash request");
    board::fw::FlashPolicy policy;
    policy.acceptsCapsule = [](const formats::Guid& guid) {
      return guid == formats::CapsuleHeader::kTrevloPackageGuid;
    };
    policy.boardModel = std::string(kModel);
    const board::fw::FlashCheck check = board::fw::CheckFlashRequest(
        request, [&](std::string_view) { return std::make_unique<fuzz::MemoryFile>(package); },
        policy, {});
    Require(check.accepted, "flash request seed refused: " + check.reason);
    Bytes input;
    fuzz::EncodeChunk(input, std::span<const std::uint8_t>(request));
    fuzz::EncodeChunk(input, std::span<const std::uint8_t>(package));
    const std::array<std::uint8_t, 1> choice = {choices};
    fuzz::EncodeChunk(input, std::span<const std::uint8_t>(choice));
    WriteSeed("fuzz_flash_startup", name, input);
  };
  seed("request", {}, 0);
  tool::RequestOptions all;
  all.all = true;
  all.gbe = true;
  all.pel = true;
  seed("request-all-on-board", all, 0x04);

  // A signed package for a board that trusts the seed signer's certificate, as the target's
  // board does: the signature is read, checked and holds.
  const Bytes image = Image(512, Identity(kModel, 2, 6));
  const Bytes signedPackage = Package(MzTool(), "TRVFLASH", image, SignedAuthentication(image, 3));
  Bytes request;
  Require(tool::BuildFlashRequest({}, 1024 + formats::PlaceOffset::kSize,
                                  base::DynString("\\TRVFLASH.EXE"), request),
          "flash request");
  Bytes input;
  fuzz::EncodeChunk(input, std::span<const std::uint8_t>(request));
  fuzz::EncodeChunk(input, std::span<const std::uint8_t>(signedPackage));
  const std::array<std::uint8_t, 2> choice = {0x08, 2};
  fuzz::EncodeChunk(input, std::span<const std::uint8_t>(choice));
  WriteSeed("fuzz_flash_startup", "signed-request", input);
}

// --- Firmware memory --------------------------------------------------------------------------

// The example board's firmware on a board with the fuzz board's RAM, so that its tables lie
// where the fuzz board has memory.
std::unique_ptr<board::instance::VirtualBoard> BoardFrom(std::string_view toml,
                                                         const fs::path& baseDir, bool fuzzRam) {
  std::string error;
  auto description = board::description::ParseBoardDescription(toml, error);
  Require(description.has_value(), "board description: " + error);
  if (!description)
    return nullptr;
  // Replaced before the board's files and CMOS contents are worked out, so that everything derived
  // from the description sees the same RAM size.
  if (fuzzRam)
    description->ramMib = fuzz::FuzzBoard::kRamMib;
  board::instance::VirtualBoard::Setup setup;
  setup.files = board::description::ReadBoardFiles(*description, baseDir);
  setup.cmos = board::instance::InitialCmos(*description);
  // Moved last: ReadBoardFiles and InitialCmos above still read the description, and would find it
  // emptied if the move came first.
  setup.description = std::move(*description);
  return std::make_unique<board::instance::VirtualBoard>(std::move(setup));
}

// Copies memory through the machine's own read path, one 8-bit read per byte, so the result is
// what the board's firmware left at those addresses.
Bytes Peek(board::instance::VirtualBoard& b, std::uint32_t address, std::uint32_t length) {
  Bytes bytes(length);
  for (std::uint32_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>(b.machine().memory.Read(address + i, 8));
  return bytes;
}

// Every table the system's locator finds on the board, as memory runs at their addresses.
Bytes TableRuns(board::instance::VirtualBoard& b) {
  hw::HardwareAccess hardware(b);
  firmware::AcpiTables tables(hardware);
  Require(tables.RsdpFound, "the board's RSDP is not found");
  Bytes runs;
  firmware::AcpiTableEntry entry;
  std::vector<std::uint32_t> seen;
  // Walks the locator's entries upward from 0 until GetEntry refuses an index, so the number of
  // tables need not be known beforehand.
  for (std::int16_t i = 0; tables.GetEntry(i, entry.Address, entry.Length); ++i) {
    // A table can be listed more than once. One memory run per address is enough, and a second
    // would only repeat the same bytes in the seed.
    if (std::find(seen.begin(), seen.end(), entry.Address) != seen.end())
      continue;
    seen.push_back(entry.Address);
    // Entry 0 gets 36 bytes whatever length was reported, which is the size of a revision 2 RSDP
    // in the ACPI standard. The others keep their own length up to 16 KiB, so that one long table
    // cannot swell the seed.
    const std::uint32_t length = i == 0 ? 36 : std::min<std::uint32_t>(entry.Length, 0x4000);
    fuzz::EncodeMemoryRun(runs, entry.Address, Peek(b, entry.Address, length));
  }
  return runs;
}

// A board with what the plain example may not show together: a model name that ends in dots, a
// revision 2 RSDP and an SSDT kept out of the RSDT. It feeds the seeds of three targets (ACPI
// tables, platform identity, board files), so an edit here changes all of them.
constexpr std::string_view kRichFirmware = R"(
[identity]
address = 0xF8000
model = "TR-B450 PRO..."
major = 2
minor = 5
revision = "A"
tag = "TRVL"

[acpi]
rsdp_address = 0xFE020
rsdp_revision = 2
smi_command_port = 0xB2
sleep_states = { S0 = [0, 0, 0, 0], S4 = [6, 6, 0, 0], S5 = [7, 7, 0, 0] }

[[acpi.ssdt]]
oem_table_id = "CPUTABLE"
creator_id = "TRVL"
creator_revision = 1

[[acpi.ssdt]]
oem_table_id = "HIDDEN"
creator_id = "TRVL"
creator_revision = 1
in_rsdt = false

[variables]
capacity = 0x8000
)";

// The example board and the rich firmware's, with the fuzz board's RAM.
struct FirmwareBoards {
  std::unique_ptr<board::instance::VirtualBoard> example, rich;
};
std::optional<FirmwareBoards> MakeFirmwareBoards() {
  FirmwareBoards boards{BoardFrom(ReadText(examplesDir / "example.toml"), examplesDir, true),
                        BoardFrom(kRichFirmware, examplesDir, true)};
  if (!boards.example || !boards.rich)
    return std::nullopt;
  return boards;
}

void FirmwareMemorySeeds() {
  const std::optional<FirmwareBoards> boards = MakeFirmwareBoards();
  if (!boards)
    return;

  for (const auto& [name, b, flags, state] :
       {std::tuple{"example-board", boards->example.get(), 0x10, '5'},
        std::tuple{"example-board-s3", boards->example.get(), 0x00, '3'},
        std::tuple{"rev2-ssdts", boards->rich.get(), 0x15, '4'}}) {
    Bytes input = {static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(state)};
    Append(input, TableRuns(*b));
    WriteSeed("fuzz_acpi_tables", name, input);
  }

  for (const auto& [name, b] : {std::pair{"example-board", boards->example.get()},
                                std::pair{"dotted-model", boards->rich.get()}}) {
    const auto& running = b->firmware().runningRecord();
    Require(running.has_value(), "the board runs without an identity record");
    if (!running)
      continue;
    Bytes input;
    fuzz::EncodeMemoryRun(input, running->address, running->record.Encode());
    WriteSeed("fuzz_platform_identity", name, input);
  }
  // A record with a wrong checksum in front of the valid one: the search passes over it.
  formats::IdentityRecord decoy = Identity(kModel, 9, 99);
  decoy.CheckSum ^= 0x5A;
  Bytes input;
  fuzz::EncodeMemoryRun(input, 0xE8000, decoy.Encode());
  fuzz::EncodeMemoryRun(input, 0xF0000, Identity(kModel, 2, 5).Encode());
  WriteSeed("fuzz_platform_identity", "decoy-then-record", input);
}

// --- The capture reader -----------------------------------------------------------------------

// The example board's firmware memory (its ACPI tables and identity record), CMOS and a few
// variables through the transport; the rich board's memory, with an XSDT, its variables read
// through the SMI (the fuzz board's handler), with a clock that never finishes its update.
void CaptureSeeds() {
  const std::optional<FirmwareBoards> boards = MakeFirmwareBoards();
  if (!boards)
    return;
  // Flags of fuzz_capture: 0x01 CMOS, 0x02 variables through the transport, 0x04 the bank at
  // 0x72.
  for (const auto& [name, b, flags, updates] :
       {std::tuple{"example-board", boards->example.get(), 0x07, 2},
        std::tuple{"rich-board-over-smi", boards->rich.get(), 0x01, 0xFF}}) {
    Bytes input = {static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(updates)};
    board::devices::CmosRtc::Contents cmos = board::devices::CmosRtc::PowerOnContents();
    // 2027-01-03 20:48:56, BCD, 24 hours.
    const std::pair<std::size_t, std::uint8_t> clock[] = {{0x00, 0x56}, {0x02, 0x48}, {0x04, 0x20},
                                                          {0x07, 0x03}, {0x08, 0x01}, {0x09, 0x27},
                                                          {0x0B, 0x02}, {0x32, 0x20}};
    for (const auto& [reg, value] : clock)
      cmos[reg] = value;
    fuzz::EncodeChunk(input, std::span<const std::uint8_t>(cmos));
    const Bytes data = {0x01, 0x00, 0x00, 0x00};
    fuzz::EncodeChunk(input, std::span<const std::uint8_t>(data));
    fuzz::EncodeChunk(input, std::nullopt);
    const Bytes version = {0x02};
    fuzz::EncodeChunk(input, std::span<const std::uint8_t>(version));
    Append(input, TableRuns(*b));
    if (const auto& running = b->firmware().runningRecord())
      fuzz::EncodeMemoryRun(input, running->address, running->record.Encode());
    WriteSeed("fuzz_capture", name, input);
  }
}

// --- SMI calls --------------------------------------------------------------------------------

Bytes Ucs2(std::string_view text) {
  Bytes bytes;
  for (const char c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// One variable call in the terms of the seed table. For a get only the size of `data` counts as
// the buffer on offer, and its bytes are what lies in that buffer beforehand. An empty `data`
// gives a size of 0, which the delete seed uses.
struct SmiCall {
  std::uint32_t block;
  std::uint16_t function;
  std::string_view name;
  formats::Guid guid;
  std::uint32_t attributes;
  Bytes data;  // set: the data; get: the buffer
};

// One call's block, name and data, laid out from `call.block` upward.
void EncodeCall(Bytes& runs, const SmiCall& call) {
  // The name goes to block + 0x40 and the data to block + 0x100, so a name has 192 bytes, or 95
  // characters and the terminator, before it would run into the data. The two calls of a seed lie
  // 0x1000 apart, which leaves each 0xF00 bytes of data before it would reach the other.
  formats::VariableCallBlock block;
  block.VendorGuid = call.guid;
  block.VariableName = call.block + 0x40;
  block.Attributes = call.attributes;
  block.DataSize = static_cast<std::uint32_t>(call.data.size());
  block.Data = call.block + 0x100;
  block.CommandStatus = call.function;
  block.BlockAddress = call.block;
  fuzz::EncodeMemoryRun(runs, call.block, block.Encode());
  fuzz::EncodeMemoryRun(runs, block.VariableName, Ucs2(call.name));
  fuzz::EncodeMemoryRun(runs, block.Data, call.data);
}

void SmiSeeds() {
  using firmware::VariableService;
  const formats::Guid test{{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67,
                            0x89, 0xAB, 0xCD, 0xEF}};
  const auto seed = [](const std::string& name, const SmiCall& first, const SmiCall& second,
                       std::uint8_t flags) {
    // Nine bytes lead the input: both block addresses as little-endian 32-bit values, then the
    // flags. 0x20000 is stored as 00 00 02 00. The calls' memory runs follow in the order in which
    // the addresses are given.
    Bytes input(9);
    formats::StoreLe32(input, 0, first.block);
    formats::StoreLe32(input, 4, second.block);
    input[8] = flags;
    EncodeCall(input, first);
    EncodeCall(input, second);
    WriteSeed("fuzz_smi_handler", name, input);
  };
  const std::string_view request = formats::FlashRequest::kVariableName;
  const formats::Guid& requestGuid = formats::FlashRequest::kVendorGuid;
  seed("get-request",
       {0x20000, VariableService::kGetVariableCode, request, requestGuid, 0, Bytes(0x40)},
       {0x21000, VariableService::kGetVariableCode, request, requestGuid, 0, Bytes(4)}, 0);
  seed("set-then-get",
       {0x20000, VariableService::kSetVariableCode, "TrevloTest", test, 7, Bytes(16, 0xA5)},
       {0x21000, VariableService::kGetVariableCode, "TrevloTest", test, 0, Bytes(0x20)}, 0);
  seed("delete-then-get",
       {0x20000, VariableService::kSetVariableCode, request, requestGuid, 7, Bytes()},
       {0x21000, VariableService::kGetVariableCode, request, requestGuid, 0, Bytes(0x40)}, 0);
  // Attributes 0x47 are the 7 of the other writes plus 0x40, the append bit of UEFI variables.
  seed("append-when-nearly-full",
       {0x20000, VariableService::kSetVariableCode, request, requestGuid, 0x47, Bytes(8, 1)},
       {0x21000, VariableService::kSetVariableCode, "TrevloTest", test, 7, Bytes(32, 2)}, 0x04);
  seed("write-protected",
       {0x20000, VariableService::kSetVariableCode, "TrevloTest", test, 7, Bytes(16, 3)},
       {0x21000, VariableService::kGetVariableCode, request, requestGuid, 0, Bytes(0x40)}, 0x01);
}

// --- Firmware answers to the variable service -----------------------------------------------

// One SMI's answer: status, attributes, data size, data.
Bytes Answer(std::uint32_t status, std::uint32_t attributes, std::span<const std::uint8_t> data,
             std::optional<std::uint32_t> reportedSize = std::nullopt) {
  Bytes answer(12);
  formats::StoreLe32(answer, 0, status);
  formats::StoreLe32(answer, 4, attributes);
  formats::StoreLe32(answer, 8, reportedSize.value_or(static_cast<std::uint32_t>(data.size())));
  Append(answer, data);
  return answer;
}

void VariableServiceSeeds() {
  constexpr std::uint32_t kSuccess = 0;
  constexpr std::uint32_t kNotFound = 0x0E00;
  const Bytes test = TextBytes("TREVLO-TEST");
  // One chunk per answer and no label to say which call it is for: the target takes them in turn.
  // An answer added or left out in the middle shifts every later one to another call.
  const auto seed = [](const std::string& name, const std::vector<Bytes>& answers) {
    Bytes input;
    for (const Bytes& a : answers)
      fuzz::EncodeChunk(input, std::span<const std::uint8_t>(a));
    WriteSeed("fuzz_variable_service", name, input);
  };
  // The service's own calls (three reads, two writes), then the profile handle: the version
  // variable, and the slot layout's three names.
  const std::vector<Bytes> calls = {Answer(kSuccess, 7, {}), Answer(kSuccess, 7, Bytes(4, 0x41)),
                                    Answer(kSuccess, 7, test), Answer(kSuccess, 0, {}),
                                    Answer(kSuccess, 0, {})};
  std::vector<Bytes> slots = calls;
  // The layout version as a little-endian 16-bit 2, the same value that ProfileSeeds presets for
  // the numbered slots. With the five answers in front and the three names behind, this seed holds
  // nine answers.
  slots.push_back(Answer(kSuccess, 7, Bytes{2, 0}));
  for (const char* name : {"GAMING", "SILENT", "OC"})
    slots.push_back(Answer(kSuccess, 7, Ucs2(name)));
  seed("slot-layout", slots);
  std::vector<Bytes> list = calls;
  // No version variable is found here, so the next answer is read as the name list and not as slot
  // names.
  list.push_back(Answer(kNotFound, 0, {}));
  Bytes names(16, 0);
  formats::StoreLe32(names, 0, 2);
  Append(names, Ucs2("GAMING"));
  Append(names, Ucs2("SILENT"));
  names.resize(names.size() + 8, 0);
  // Written last because it is the length of the whole list, padding included: a 16-byte head, two
  // names of 14 bytes each and 8 bytes of zeros make 52. The 2 at offset 0 has to match the number
  // of names appended.
  formats::StoreLe32(names, 8, static_cast<std::uint32_t>(names.size()));
  list.push_back(Answer(kSuccess, 7, names));
  seed("name-list-layout", list);
  // A handler that reports more data than it was offered, and one that fails every call.
  seed("oversized-answers", {Answer(kSuccess, 7, {}, 0x1000), Answer(kSuccess, 7, test, 0xFFFFFFFF),
                             Answer(kSuccess, 7, test, 0x10000)});
  seed("not-found", std::vector<Bytes>(8, Answer(kNotFound, 0, {})));
}

// --- Board instance state -------------------------------------------------------------------

void BoardStateSeeds() {
  // The non-volatile variables a board keeps: a flash request and a setup profile's slot name.
  board::fw::VariableStore store(0x1000, false);
  const formats::FlashRequest request =
      formats::FlashRequest::Make(formats::FlashRequest::kOptionX, 0x417, "\\TRVFLASH.EXE");
  Require(store.Set(board::fw::WidenName(formats::FlashRequest::kVariableName),
                    formats::FlashRequest::kVendorGuid, formats::FlashRequest::kAttributes,
                    request.Encode()) == board::fw::VariableStatus::kSuccess,
          "variable store seed");
  Require(store.Set(u"PEL_USER_DEF_NAME00", toolkit::profiles::SlotProfileStore::kSlotGuid, 7,
                    Ucs2("GAMING")) == board::fw::VariableStatus::kSuccess,
          "variable store seed");
  // Encoded after both variables are in the store, then decoded again, so a state that the board's
  // own reader would refuse is reported.
  const Bytes variables = board::fw::EncodeVariableState(store);
  std::string error;
  Require(board::fw::DecodeVariableState(variables, error).has_value(), "variables.bin: " + error);

  std::string toml =
      "[cmos]\nextended_bank = \"0x72\"\n[[cmos.bytes]]\nregister = 0x10\n"
      "values = [0x40, 0x00, 0xF0]\n";
  const auto description = board::description::ParseBoardDescription(toml, error);
  Require(description.has_value(), "cmos seed: " + error);
  // Made from a few lines of board text and not from the example board, so this seed does not
  // change when the example does.
  const board::devices::CmosRtc::Contents cmos = board::instance::InitialCmos(*description);
  const Bytes image = Image(0x20000, Identity(kModel, 2, 6));

  // The chunks stand for variables, CMOS and image in that order. std::nullopt marks a part that
  // is absent, which is not the same as a part that is present and empty.
  const auto seed = [](const std::string& name, const std::vector<fuzz::Chunk>& chunks) {
    Bytes input;
    for (const fuzz::Chunk& c : chunks)
      fuzz::EncodeChunk(input, c);
    WriteSeed("fuzz_board_state", name, input);
  };
  seed("variables-and-cmos", {std::span<const std::uint8_t>(variables),
                              std::span<const std::uint8_t>(cmos), std::nullopt});
  // A flashed board: its image's last bytes, so that the identity record is in the firmware
  // area (an image shorter than 128 KiB ends at 0xFFFFF).
  seed("flashed-image",
       {std::nullopt, std::nullopt, std::span<const std::uint8_t>(image).last(0x400)});
}

// --- Stage logs -------------------------------------------------------------------------------

Bytes StageLogInput(std::span<const std::array<std::uint8_t, 3>> operations, const Bytes& buffer) {
  // The count is a single byte, so at most 255 operations fit. Twelve operations take 1 + 36
  // bytes, and everything after them is the log. With no operations the input is a zero byte and
  // the log.
  Bytes input = {static_cast<std::uint8_t>(operations.size())};
  for (const auto& op : operations)
    input.insert(input.end(), op.begin(), op.end());
  Append(input, buffer);
  return input;
}

void StageLogSeeds() {
  fuzz::FixedClock clock;
  // A fixed time, so that the times in the logs do not depend on when the seeds are made.
  clock.now = 1700000000;
  using toolkit::stagelog::StageLog;

  Bytes initial;
  // The log works directly on the vector it is given, so `initial` holds the finished log after
  // InitLog. The later logs each start from a copy, which leaves `initial` unchanged for the last
  // seed.
  StageLog initLog(initial, clock);
  Require(initLog.InitLog() == StageLog::kOk, "stage log init");
  WriteSeed("fuzz_stage_log", "initial-log", StageLogInput({}, initial));

  // The run of the stage-check tool's example: two stages, an event, a second patch.
  Bytes run = initial;
  StageLog log(run, clock);
  // The codes are ORed together, so one failure among the eight calls shows in the end. This
  // relies on kOk being zero.
  int result = log.EnterPassing(2, 0);
  result |= log.EnterStage(0);
  result |= log.AddEvent(0x10, 0);
  result |= log.ExitStage(0, 1);
  result |= log.EnterStage(0);
  result |= log.EnterPatch(0);
  result |= log.ExitStage(0, 2);
  result |= log.ExitPassing();
  Require(result == StageLog::kOk && log.Validate().empty(), "stage log run");
  WriteSeed("fuzz_stage_log", "passed-run", StageLogInput({}, run));

  // A log at every level's limit, dropping the oldest items.
  Bytes full = initial;
  StageLog fullLog(full, clock);
  // One passing and one event more than the limits are entered, so that the oldest have to make
  // room, while stages and patches go exactly up to theirs. The calls' results are not looked at;
  // Validate and the size test behind the loop judge the log as a whole.
  for (int p = 0; p < StageLog::kMaxPassings + 1; ++p) {
    fullLog.EnterPassing(StageLog::kMaxStages, 0);
    for (int s = 0; s < StageLog::kMaxStages; ++s) {
      fullLog.EnterStage(0);
      for (int k = 0; k < StageLog::kMaxPatches; ++k) {
        // EnterStage already opens the first patch, so only the further ones need EnterPatch:
        // kMaxPatches - 1 calls give kMaxPatches patches.
        if (k > 0)
          fullLog.EnterPatch(0);
        for (int e = 0; e < StageLog::kMaxEvents + 1; ++e)
          fullLog.AddEvent(0x100 * s + e, 0);
      }
      fullLog.ExitStage(s == 3 ? 1 : 0, s + 1);
    }
    clock.now += 3600;
  }
  Require(fullLog.Validate().empty() && fullLog.LogSize() > 1000, "full stage log");
  WriteSeed("fuzz_stage_log", "full-log", StageLogInput({}, full));

  // The operations themselves, on the initial log: kind, a, b (see the target).
  const std::array<std::array<std::uint8_t, 3>, 12> operations = {{{0, 3, 0},
                                                                   {2, 0, 0},
                                                                   {5, 0x34, 0x12},
                                                                   {3, 0, 1},
                                                                   {2, 0, 0},
                                                                   {4, 0, 0},
                                                                   {8, 0x10, 0x00},
                                                                   {3, 1, 2},
                                                                   {2, 0, 2},
                                                                   {1, 0, 0},
                                                                   {7, 1, 0},
                                                                   {9, 1, 0}}};
  WriteSeed("fuzz_stage_log", "operations", StageLogInput(operations, initial));
}

// --- Setup profiles ---------------------------------------------------------------------------

struct ProfileWorld {
  fuzz::FuzzBoard board;
  fuzz::VariableTable variables;
  fuzz::TransportPlatform platform{board.platform(), variables};
  firmware::VariableService service{board.hardware(), platform};
  firmware::PlatformIdentity identity{board.hardware()};
};

// The name field is 16 bytes, filled up with zeros, and the data follows it. A longer name would
// overrun the field; the longest one used, "OC-PROFILE-15CH", has 15 characters and leaves one
// zero behind it.
Bytes NameAndData(std::string_view name, std::size_t size, std::uint8_t fill) {
  Bytes bytes(16, 0);
  std::copy(name.begin(), name.end(), bytes.begin());
  bytes.insert(bytes.end(), size, fill);
  return bytes;
}

// Tells a missing variable (nullopt) from one that exists with no data, a difference that the
// seed's chunks keep.
std::optional<Bytes> Value(const fuzz::VariableTable& table, const std::string& name,
                           const formats::Guid& guid) {
  const auto it = table.values.find({name, guid.bytes});
  return it == table.values.end() ? std::nullopt : std::optional<Bytes>(it->second);
}

void ProfileSeeds() {
  using toolkit::profiles::NameListProfileStore;
  using toolkit::profiles::ProfileStore;
  using toolkit::profiles::ProfileStoreHandle;
  using toolkit::profiles::SlotProfileStore;
  ProfileWorld world;
  world.identity.modelName = "B450 TOMAHAWK";
  world.identity.versionText = "L2.05";
  world.identity.dateText = "2013/01/09";

  // Takes the table as it stands at the moment of the call, so it has to follow the saves and come
  // before the next Clear. The input is the choices, nine variables in fixed order and the save
  // request, eleven chunks in all. A variable that is not in this list does not reach the seed.
  const auto seed = [&](const std::string& name, std::span<const std::uint8_t> choices,
                        const Bytes& saveRequest) {
    const auto& t = world.variables;
    const auto& vg = ProfileStore::kVersionGuid;
    const auto& sg = SlotProfileStore::kSlotGuid;
    std::vector<std::optional<Bytes>> values = {
        Value(t, std::string(ProfileStore::kVersionVariable), vg),
        Value(t, std::string(NameListProfileStore::kListVariable), vg),
        Value(t, "PEL_USER_DEF_NAME00", sg),
        Value(t, "PEL_USER_DEF_NAME01", sg),
        Value(t, "PEL_USER_DEF_NAME02", sg),
        Value(t, "PEL_USER_DEF00", sg),
        Value(t, "PEL_USER_DEF01", sg),
        Value(t, "PEL_USER_DEF02", sg),
        Value(t, "GAMING", vg)};
    Bytes input;
    fuzz::EncodeChunk(input, choices);
    for (const auto& v : values)
      fuzz::EncodeChunk(input, v ? fuzz::Chunk(std::span<const std::uint8_t>(*v)) : std::nullopt);
    fuzz::EncodeChunk(input, std::span<const std::uint8_t>(saveRequest));
    WriteSeed("fuzz_profiles", name, input);
  };
  // Makes a new handle for every save, after the caller has set the layout's version variable.
  // `size` counts the data without the 16-byte name in front, so the largest save, 0x7FF, passes
  // 2063 bytes. The fill byte is 0x30 plus the index, which tells the profiles apart in the seed.
  const auto save = [&](int index, std::string_view name, std::size_t size) {
    ProfileStoreHandle handle(world.service, world.identity);
    const Bytes request = NameAndData(name, size, static_cast<std::uint8_t>(0x30 + index));
    Require(handle.SaveProfile(index, request, static_cast<std::uint16_t>(size)) ==
                ProfileStore::kSaveOk,
            "profile save");
  };
  const std::array<std::uint8_t, 11> choices = {0, 1, 0, 0x40, 0, 'E', 'X', 'P', 'O', 'R', 'T'};

  // Layout version 2: three numbered slots.
  world.variables.Preset(std::string(ProfileStore::kVersionVariable),
                         ProfileStore::kVersionGuid.bytes, {2, 0});
  save(0, "GAMING", 0x200);
  save(1, "SILENT", 0x80);
  save(2, "OC-PROFILE-15CH", 0x7FF);
  seed("slot-layout", choices, NameAndData("NEW", 0x40, 0xEE));

  // Layout version 1: the name list and a variable per profile.
  world.variables.Clear();
  world.variables.Preset(std::string(ProfileStore::kVersionVariable),
                         ProfileStore::kVersionGuid.bytes, {1, 0});
  save(0, "GAMING", 0x100);
  save(1, "SILENT", 0x40);
  // The profile to save is named like one that is already in the list, whereas the slot seed above
  // asks for a new name.
  seed("name-list-layout", choices, NameAndData("SILENT", 0x40, 0xEE));

  // A board that has never saved a profile.
  world.variables.Clear();
  seed("no-profiles", choices, NameAndData("FIRST", 0x10, 0x01));
}

// --- Text readers -----------------------------------------------------------------------------

constexpr std::string_view kRecordSource =
    "/* identity record of the TR-B450 PRO firmware */\n"
    "IDENTITY_RECORD mIdentity = {\n"
    "  \"$CN1368$\",          // Signature\n"
    "  0x01,                // Version\n"
    "  64,                  // Size\n"
    "  \"  TR-B450 PRO  \",   // ModelName\n"
    "  'L',                 // PhaseCode\n"
    "  2,                   // MajorVersion\n"
    "  0x05,                // MinorVersion\n"
    "  'A',                 // Revison\n"
    "  0x07EA,              // Year\n"
    "  3,                   // Month\n"
    "  10+5,                // Day\n"
    "  \"TRVL\",              // Tag\n"
    "  {0, 0, 0, 0, 0, 0},  // Reserved\n"
    "  0x100-0x1F           // CheckSum\n"
    "};\n";

void RecordSourceSeeds() {
  std::string crlf;
  for (const char c : kRecordSource) {
    if (c == '\n')
      crlf += '\r';
    crlf += c;
  }
  const std::string expressions =
      "  \"$CN1368$\",\n  010,\n  0x40,\n  \"MODEL\",\n  'X',\n  3*4,\n  99/0,\n  '0',\n"
      "  2000+26,\n  12-1,\n  -5,\n  \"TOOLONGTAG\",\n  {0},\n  0xFF/3";
  for (const auto& [name, text] :
       {std::pair<std::string, std::string>{"record-source", std::string(kRecordSource)},
        {"record-source-crlf", crlf},
        {"expressions", expressions}}) {
    const std::string path = fuzz::WriteScratchFile("seed.c", TextBytes(text));
    formats::IdentityRecord record;
    Require(formats::ParseRecordSource(path, record), "record source seed does not parse");
    WriteSeed("fuzz_record_source", name, TextBytes(text));
  }
}

void BoardFileSeeds() {
  const std::string example = ReadText(examplesDir / "example.toml");
  std::string error;
  Require(board::description::ParseBoardDescription(example, error).has_value(),
          "example.toml: " + error);
  WriteSeed("fuzz_board_toml", "example", TextBytes(example));
  // The example without its lspci dump: a board file the target builds.
  std::string built;
  std::istringstream lines(example);
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("dumps"))
      built += line + "\n";
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"example-no-dump", built},
                                   {"rich-firmware", std::string(kRichFirmware)}}) {
    const auto b = board::instance::VirtualBoard::FromToml(text, fuzz::ScratchFolder());
    Require(b.ok(), name + ": " + b.error());
    WriteSeed("fuzz_board_toml", name, TextBytes(text));
  }

  const std::string dump = ReadText(examplesDir / "lspci-xxx.txt");
  // The first function alone, and its first 64 bytes as `lspci -x` shows them.
  std::string first;
  std::string shortForm;
  std::istringstream dumpLines(dump);
  int headings = 0;
  int rows = 0;
  for (std::string line; std::getline(dumpLines, line);) {
    const bool heading = line.size() > 7 && line[2] == ':' && line[5] == '.';
    if (heading && ++headings > 1)
      break;
    first += line + "\n";
    if (heading || rows++ < 4)
      shortForm += line + "\n";
  }
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"example-dump", dump},
                                   {"first-function", first},
                                   {"first-function-x", shortForm}}) {
    Require(board::description::ParseLspciDump(text, error).has_value(), name + ": " + error);
    WriteSeed("fuzz_lspci_dump", name, TextBytes(text));
  }
}

}  // namespace

// --- Command-line text, PEM files and the kernel's files -------------------------------------

void TextFormSeeds() {
  const auto seed = [](const std::string& name, std::uint8_t choice, std::string_view text) {
    Bytes bytes = {choice};
    Append(bytes, TextBytes(text));
    WriteSeed("fuzz_text_forms", name, bytes);
  };
  seed("number", 0x8E, "0x1F");  // radix 16, no limit
  seed("pci-address", 0x80, "0000:00:1f.3");
  seed("hex-bytes", 0xC0, "24 50 4D 49");
  seed("version", 0x80, "L2.05A");
  seed("date", 0x80, "2026/12/01");
  seed("dos-path", 0x80, "C:\\UTIL\\..\\TREVLO.EXE");
}

void PemSeeds() {
  const test_support::TestSigner& signer = test_support::SeedSigner();
  WriteSeed("fuzz_pem", "certificate", TextBytes(signer.certificatePem));
  WriteSeed("fuzz_pem", "key-and-certificate", TextBytes(signer.keyPem + signer.certificatePem));
}

// The files of a machine a run would be allowed on, in fuzz_host_readers' order.
void HostReaderSeeds() {
  const std::vector<std::string> files = {
      "00000000-00000fff : Reserved\n00001000-0009ffff : System RAM\n"
      "000e0000-000fffff : Reserved\n  000f0000-000fffff : System ROM\n"
      "b0000000-bfffffff : PCI MMCONFIG 0000 [bus 00-ff]\n",
      "22 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 8:17 / /mnt/usb rw,relatime shared:2 - vfat /dev/sdb1 rw\n",
      "securityfs /sys/kernel/security securityfs rw 0 0\n"
      "efivarfs /sys/firmware/efi/efivars efivarfs rw 0 0\n",
      "BOOT_IMAGE=/vmlinuz root=/dev/sda1 iomem=relaxed\n",
      "Name:\ttrevlo\nCapEff:\t000001ffffffffff\n",
      "[none] integrity confidentiality\n",
      std::string(244, '\0'),
      std::string(40, '\0'),
      std::string(256, '\0'),
      std::string(256, '\0'),
      "Battery\n",
      "Charging\n",
      "80\n",
      "System\n",
      "Mains\n",
      "1\n",
      "on\n",
      std::string(4, '\x07') + "\x02",
      std::string(64, '\0'),
      std::string(4096, '\0'),
      "ACPI20=0x1eb7e014\nACPI=0x1eb7e000\nSMBIOS=0x1eb7f000\n",
  };
  Bytes input;
  for (const std::string& file : files)
    fuzz::EncodeChunk(input, std::span<const std::uint8_t>(
                                 reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  const std::array<std::uint8_t, 1> choices = {0};
  fuzz::EncodeChunk(input, std::span<const std::uint8_t>(choices));
  WriteSeed("fuzz_host_readers", "ready-machine", input);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trevlo-fuzz-seeds CORPUS_DIR EXAMPLES_DIR\n");
    return 2;
  }
  corpusDir = argv[1];
  examplesDir = argv[2];
  PackageSeeds();
  FlashSeeds();
  FirmwareMemorySeeds();
  CaptureSeeds();
  SmiSeeds();
  BoardStateSeeds();
  VariableServiceSeeds();
  StageLogSeeds();
  ProfileSeeds();
  RecordSourceSeeds();
  BoardFileSeeds();
  TextFormSeeds();
  PemSeeds();
  HostReaderSeeds();
  return failed ? 1 : 0;
}

/*
 * Builds a virtual board in a directory of its own for each test, runs the tool on it and reads
 * back what the run left. Settings become board.toml and test files go into the folder C, the
 * board's drive C; both are read from disk when a run opens the board. A run uses the board's
 * platform directly or through a wrapper whose files fail on demand. The directory carries state
 * from one run to the next, while the open board and its wrapper are replaced at each run and stay
 * available afterwards for the transcript and the stored request.
 */
#include "tool_run_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "formats/flash_request.h"
#include "hw/hardware_access.h"
#include "support/package_bytes.h"

namespace trevlo::tool::testing {
namespace fs = std::filesystem;

namespace {

using test_support::PackageBytes;

// A file of FaultyDos: reads give nothing beyond position `readableUpTo` (when set), writes
// stop once the DOS's write budget (when set) is spent.
class FaultyFile final : public platform::DosFile {
 public:
  // The read limit and the close fault are copied, so they are fixed at opening. The budget and
  // the write log are pointers into the owning DOS, shared by its files, and must outlive this
  // object. A null budget pointer and a pointer to an empty optional both mean no limit.
  FaultyFile(std::unique_ptr<platform::DosFile> file, std::optional<std::uint64_t> readableUpTo,
             std::optional<std::uint64_t>* writeBudget, bool failClose,
             std::vector<std::size_t>* writes)
      : file_(std::move(file)),
        readableUpTo_(readableUpTo),
        writeBudget_(writeBudget),
        failClose_(failClose),
        writes_(writes) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    std::size_t wanted = buffer.size();
    if (readableUpTo_) {
      const auto at = static_cast<std::uint64_t>(file_->Tell());
      // The comparison comes first because the unsigned subtraction would wrap past the limit.
      // With a limit of 100, a 32-byte read at position 90 is cut to 10 bytes, and one at 100
      // gives 0.
      wanted = at >= *readableUpTo_
                   ? 0
                   : static_cast<std::size_t>(std::min<std::uint64_t>(wanted, *readableUpTo_ - at));
    }
    return file_->Read(buffer.first(wanted));
  }
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    // Logs the size asked for, before the budget cuts it, so tests see the caller's own block
    // sizes.
    if (writes_ != nullptr)
      writes_->push_back(bytes.size());
    std::size_t allowed = bytes.size();
    if (writeBudget_ != nullptr && *writeBudget_)
      allowed = static_cast<std::size_t>(std::min<std::uint64_t>(allowed, **writeBudget_));
    const std::size_t n = file_->Write(bytes.first(allowed));
    // Only bytes really written are charged, and they never exceed the budget, so it cannot wrap
    // below zero. With a budget of 10, two writes of 8 store 8 and then 2, and later ones store
    // nothing.
    if (writeBudget_ != nullptr && *writeBudget_)
      **writeBudget_ -= n;
    return n;
  }
  bool Seek(std::int64_t offset, platform::SeekOrigin origin) override {
    return file_->Seek(offset, origin);
  }
  std::int64_t Tell() override { return file_->Tell(); }
  // The journal hears of the commit even when it is made to fail, and a failing commit never
  // reaches the real file.
  bool Commit() override {
    if (journal_ != nullptr && *journal_)
      (*journal_)("commit");
    return !(failCommit_ != nullptr && *failCommit_) && file_->Commit();
  }
  // The real close is the left operand so that it runs even when failure is to be reported;
  // otherwise the file would stay open.
  bool Close() override { return file_->Close() && !failClose_; }

 private:
  std::unique_ptr<platform::DosFile> file_;
  std::optional<std::uint64_t> readableUpTo_;
  std::optional<std::uint64_t>* writeBudget_;
  bool failClose_;
  std::vector<std::size_t>* writes_;
  // Points at the DOS's own function object, so a journal set or cleared after opening still takes
  // effect.
  std::function<void(std::string_view)>* journal_ = nullptr;
  const bool* failCommit_ = nullptr;

 public:
  void SetJournal(std::function<void(std::string_view)>* journal, const bool* failCommit) {
    journal_ = journal;
    failCommit_ = failCommit;
  }
};

}  // namespace

std::unique_ptr<platform::DosFile> FaultyDos::Open(std::string_view path, std::string_view mode) {
  std::unique_ptr<platform::DosFile> file = ForwardingDos::Open(path, mode);
  if (file == nullptr)
    return nullptr;
  // Only the exact mode "rb" gets the read limit; any other mode gets the write, commit and close
  // faults instead.
  if (mode == "rb")
    return std::make_unique<FaultyFile>(std::move(file), readableUpTo, nullptr, false, nullptr);
  auto faulty =
      std::make_unique<FaultyFile>(std::move(file), std::nullopt, &writeLimit, failClose, &writes);
  faulty->SetJournal(&journal, &failCommit);
  return faulty;
}

// When creation is to fail, the real DOS is not called at all, so no empty file appears on the
// drive.
std::unique_ptr<platform::DosFile> FaultyDos::CreateNew(std::string_view path) {
  std::unique_ptr<platform::DosFile> file = createFails ? nullptr : ForwardingDos::CreateNew(path);
  if (file == nullptr)
    return nullptr;
  auto faulty =
      std::make_unique<FaultyFile>(std::move(file), std::nullopt, &writeLimit, failClose, &writes);
  faulty->SetJournal(&journal, &failCommit);
  return faulty;
}

std::string BoardToml(const TestBoardSettings& spec) {
  std::ostringstream toml;
  toml << "[memory]\nram_mib = 16\n"
       << "[[pci.function]]\nbdf = \"00:00.0\"\nvendor = 0x1022\ndevice = 0x1450\n"
       << "class = 0x060000\nsubsystem_vendor = "
       << (spec.makers ? firmware::PlatformIdentity::BoardVendorId : 0x1043) << "\n";
  if (spec.identity) {
    toml << "[identity]\naddress = 0xF0000\nmodel = \"" << spec.model << "\"\nphase = \"L\"\n"
         << "major = " << spec.major << "\nminor = " << spec.minor << "\nrevision = \"0\"\n"
         << "year = 2026\nmonth = 1\nday = 15\ntag = \"TEST\"\n"
         << "min_major = " << spec.minMajor << "\nmin_minor = " << spec.minMinor << "\n";
  }
  // The dry-run test cuts the [acpi] section out by searching for its exact text, so a change to
  // these three lines must be made there too.
  toml << "[acpi]\ngenerate = true\nsmi_command_port = 0xB2\n"
       << "[smm]\nhandler = " << (spec.smmHandler ? "true" : "false") << "\n"
       << "[keyboard_controller]\nresponsive = "
       << (spec.keyboardControllerResponsive ? "true" : "false") << "\n";
  return toml.str();
}

// The size is a minimum: a package already longer is left uncut, and a shorter one is padded with
// 0x5A at its end.
Bytes ToolPackage(std::string_view baseName, std::uint32_t offset, std::string_view model,
                  int major, int minor, std::size_t size) {
  PackageBytes package;
  // The scan that meets the Place_Offset record passes over the 63 bytes behind its "$":
  // the identity record must lie further on.
  package.PlaceOffset(offset, baseName)
      .Capsule(64 + 64)
      .Fill(64)
      .Identity(model, static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor))
      .Fill(32, 0x00);
  // Without this guard the unsigned difference would wrap to a huge fill.
  if (package.size() < size)
    package.Fill(size - package.size(), 0x5A);
  return package.bytes();
}

void ToolRunTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // A slash, as in the names of parameterised tests, would otherwise split the name into nested
  // folders.
  std::replace(name.begin(), name.end(), '/', '_');
  dir_ = fs::path(TREVLO_BINARY_DIR) / "test-output" / "tool" / name;
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "C");
  MakeBoard();
}

// Replaces board.toml alone, leaving the drive and any saved state; a board already open does not
// see the change until the next run.
void ToolRunTest::MakeBoard(const TestBoardSettings& spec) {
  std::ofstream(dir_ / "board.toml") << BoardToml(spec);
}

void ToolRunTest::Put(const std::string& name, const Bytes& bytes) {
  const fs::path path = dir_ / "C" / name;
  fs::create_directories(path.parent_path());
  WriteFile(path, bytes);
}

std::optional<Bytes> ToolRunTest::Get(const std::string& name) const {
  const fs::path path = dir_ / "C" / name;
  // A missing file or a folder gives no value, whereas an empty file gives empty bytes.
  if (!fs::is_regular_file(path))
    return std::nullopt;
  return ReadFile(path);
}

std::vector<std::string> ToolRunTest::RootNames() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_ / "C"))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to be comparable.
  std::sort(names.begin(), names.end());
  return names;
}

void ToolRunTest::OpenBoard() {
  // The wrapper refers to the board's platform, so it goes before the board does.
  faulty_.reset();
  board_.reset();  // saves what the earlier run left
  auto opened = board::instance::VirtualBoard::Open(dir_);
  // A failed assertion leaves only this function, with the board still null; that is why the run
  // methods test for null.
  ASSERT_TRUE(opened) << opened.error();
  board_ = std::move(*opened);
}

ToolOutcome ToolRunTest::Run(std::vector<std::string> commandLine, std::string_view keys,
                             ToolRunMode mode) {
  OpenBoard();
  if (board_ == nullptr)
    return ToolOutcome::Exit(-1);
  board_->TypeKeys(keys);
  return RunTool(board_->platform(), commandLine, std::move(mode));
}

ToolOutcome ToolRunTest::RunFaulty(std::vector<std::string> commandLine,
                                   const std::function<void(FaultyDos&)>& adjust,
                                   ToolRunMode mode) {
  OpenBoard();
  if (board_ == nullptr)
    return ToolOutcome::Exit(-1);
  // The wrapper is a member so that tests can still read its write log after the run; faults are
  // set before the tool starts.
  faulty_ = std::make_unique<FaultyPlatform>(board_->platform());
  adjust(faulty_->faultyDos());
  return RunTool(*faulty_, commandLine, mode);
}

std::string ToolRunTest::Out() const {
  return board_->transcript().Text(board::seam::Transcript::Channel::kStandardOutput);
}

std::string ToolRunTest::Console() const {
  return board_->transcript().Text(board::seam::Transcript::Channel::kConsole);
}

// Reads through the board's own platform, never the faulty one, so injected faults cannot disturb
// the result. After a run it uses the board still open, and opens one only if there is none.
std::optional<Bytes> ToolRunTest::StoredRequest(std::uint32_t* attributes) {
  if (board_ == nullptr)
    OpenBoard();
  hw::HardwareAccess hardware(board_->platform());
  firmware::VariableService service(hardware, board_->platform());
  Bytes data(512);
  // Goes in as the buffer's capacity, 512, and comes back as the variable's length, to which the
  // data is then cut.
  std::uint32_t size = static_cast<std::uint32_t>(data.size());
  std::uint32_t stored = 0;
  if (!service.GetVariable(formats::FlashRequest::kVariableName, formats::FlashRequest::kVendorGuid,
                           &stored, size, data))
    return std::nullopt;
  if (attributes != nullptr)
    *attributes = stored;
  data.resize(size);
  return data;
}

nlohmann::json Summary(const ProgramRun& run) {
  // Exceptions are off, so malformed output yields a discarded value and a test failure that shows
  // the text.
  const nlohmann::json summary = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_FALSE(summary.is_discarded()) << run.out;
  return summary;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the function returns.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace trevlo::tool::testing

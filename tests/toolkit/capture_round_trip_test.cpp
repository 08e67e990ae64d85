// trevlo-kit capture as a user runs it: a board captured and made anew with trevlo-board new
// --from answers as its source did, and the capture changes nothing on the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/description/board_toml.h"
#include "hw/cmos_access.h"
#include "hw/hardware_access.h"
#include "support/package_bytes.h"
#include "support/program_run.h"
#include "support/traced_board.h"
#include "support/transport_platform.h"
#include "toolkit/capture/board_reader.h"
#include "toolkit/capture/capture_files.h"
#include "toolkit/capture/rtc_time.h"

namespace trevlo::toolkit::testing {
namespace {

namespace fs = std::filesystem;
using test_support::ProgramRun;

// Captures virtual boards with trevlo-kit, makes new boards from the captures with trevlo-board,
// and holds source and copy side by side: command output, a sweep of the hardware registers, the
// variables and a whole flash run. Other tests compare snapshots of folders before and after a
// capture, and read its access trace, to show that it leaves the source and taken output paths
// alone. The programs run as separate processes in a folder of the test's own; the sweep and the
// clock conversion are called directly.
std::string Q(const fs::path& path) {
  return "'" + path.string() + "'";
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry below `dir`: files with their bytes, folders and links by name.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    // Links are asked about first, since is_directory follows a link and would take a link to a
    // folder for the folder itself. The suffixes keep the kinds apart: a file replaced by a folder
    // of the same name changes the key.
    if (entry.is_symlink())
      entries[name + " ->"] = fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[name + "/"] = "";
    else
      entries[name] = ReadText(entry.path());
  }
  return entries;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(TREVLO_BINARY_DIR) / "test-output" / "capture" / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "files");
    // Copies, because MakeSource appends to the board files and the examples in the source tree
    // must stay as they are. copy_file throws on a folder, so the examples have to be plain files.
    for (const auto& entry :
         fs::directory_iterator(fs::path(TREVLO_SOURCE_DIR) / "examples/boards"))
      fs::copy_file(entry.path(), dir_ / "files" / entry.path().filename());
  }

  ProgramRun Run(std::string_view program, const std::string& args) {
    return test_support::RunProgram(program, args, dir_);
  }
  // A board directory made from one of the example board files with `extra` appended.
  fs::path MakeSource(const std::string& file, const std::string& extra) {
    // The newline guards against a file that does not end in one. A second call for the same file
    // in one test would append to the first call's text.
    std::ofstream(dir_ / "files" / file, std::ios::app) << "\n" << extra;
    const fs::path board = dir_ / ("source-" + fs::path(file).stem().string());
    const ProgramRun made =
        Run("trevlo-board", "new " + Q(board) + " --from " + Q(dir_ / "files" / file));
    EXPECT_EQ(made.status, 0) << made.err;
    return board;
  }
  // Captures `source` into OUT and makes a board from it; the new board's directory.
  fs::path CaptureAndMake(const fs::path& source, const std::string& name) {
    const ProgramRun capture =
        Run("trevlo-kit", "--board " + Q(source) + " capture " + Q(dir_ / (name + "-out")));
    EXPECT_EQ(capture.status, 0) << capture.out << capture.err;
    const fs::path made = dir_ / (name + "-new");
    const ProgramRun created = Run(
        "trevlo-board", "new " + Q(made) + " --from " + Q(dir_ / (name + "-out") / "board.toml"));
    EXPECT_EQ(created.status, 0) << created.err;
    return made;
  }
  // Folds status, output and errors into one string, so that a single comparison covers a command
  // that fails as well as one that answers.
  std::string Kit(const fs::path& board, const std::string& command) {
    const ProgramRun run = Run("trevlo-kit", "--board " + Q(board) + " " + command);
    return "status " + std::to_string(run.status) + "\n" + run.out + run.err;
  }

  fs::path dir_;
};

// Every register of every present function on both paths, and every CMOS register, read the
// way the kit's commands read them, on a board opened afresh.
std::string HardwareSweep(const fs::path& dir) {
  const auto opened = board::Board::Open(dir);
  if (!opened)
    return "cannot open: " + opened.error();
  const std::unique_ptr<board::Board>& board = *opened;
  hw::HardwareAccess hardware(board->platform());
  std::ostringstream sweep;
  sweep << "window " << hardware.ecamFound << " " << std::hex << hardware.ecamBase << " extended "
        << hardware.ExtendedCf8Enabled() << "\n";
  for (unsigned bus = 0; bus < 256; ++bus) {
    for (unsigned device = 0; device < 32; ++device) {
      for (unsigned function = 0; function < 8; ++function) {
        const hw::Bus b{static_cast<std::uint8_t>(bus)};
        const hw::Device d{static_cast<std::uint8_t>(device)};
        const hw::Function f{static_cast<std::uint8_t>(function)};
        if (hardware.PciReadWord(b, d, f, 0) == 0xFFFF)
          continue;
        sweep << bus << ":" << device << "." << function << "\nports";
        const unsigned portEnd = hardware.ExtendedCf8Enabled() ? 0x1000 : 0x100;
        for (unsigned reg = 0; reg < portEnd; reg += 4)
          sweep << ' ' << hardware.PciReadDword(b, d, f, static_cast<std::uint16_t>(reg));
        sweep << "\nwindow";
        for (unsigned reg = 0; hardware.ecamFound && reg < 0x1000; reg += 4)
          sweep << ' ' << hardware.EcamReadDword(b, d, f, static_cast<std::uint16_t>(reg));
        sweep << "\n";
      }
    }
  }
  hw::CmosAccess cmos(hardware);
  sweep << "cmos bank " << cmos.bank << "\n";
  for (unsigned reg = 0; reg < (cmos.bank == hw::CmosAccess::kNoBank ? 0x80u : 0x100u); ++reg)
    sweep << ' ' << unsigned{cmos.Read(static_cast<std::uint8_t>(reg))};
  return sweep.str();
}

TEST_F(CaptureTest, ACapturedBoardAnswersAsItsSourceDid) {
  struct Case {
    const char* file;
    const char* extra;
  };
  // An AMD board with a configuration window, an extended CMOS bank and a dumped card; a
  // board with a revision 2 RSDP and no window; setup profiles in a name list. Each with
  // this system's variables in its store and the clock fixed.
  const Case cases[] = {
      {"example.toml", "[clock]\ntime = 1767225600\n"},
      {"demo.toml",
       "[clock]\ntime = 1767225600\n[[variables.entry]]\nname = \"VarnholtStageLog\"\n"
       "guid = \"{6B3F0C2A-5D84-4E71-9A36-C1E2F04B7D58}\"\nhex = \"01 02 03 04\"\n"
       "[[variables.entry]]\nname = \"PEL_USER_DEF_VER\"\n"
       "guid = \"{EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}\"\nattributes = 6\nhex = \"02\"\n"},
      // A window where discovery does not look (as on a q35 machine) stays on the copy.
      {"profiles-namelist.toml", "[clock]\ntime = 1767225600\n[pci]\nwindow = 0xB0000000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path source = MakeSource(c.file, c.extra);
    const fs::path made = CaptureAndMake(source, fs::path(c.file).stem().string());

    // Register 0x00 holds the clock's seconds. It can be compared only because each case fixes the
    // clock at 1767225600, which is 2026-01-01 00:00:00 UTC.
    std::vector<std::string> commands = {"identity",       "acpi list",     "acpi smi-port",
                                         "cmos bank",      "pci window",    "pci read 00:00.0 0x2C",
                                         "cmos read 0x0A", "cmos read 0x00"};
    // Every table the list shows ("FACP - Address: ...").
    const std::string list = Kit(source, "acpi list");
    for (std::size_t at = list.find(" - Address"); at != std::string::npos;
         at = list.find(" - Address", at + 1)) {
      // In "\nFACP - Address" the match is at the blank, the name starts 4 before it and the
      // newline is 5 before it. The check at >= 5 keeps that subtraction from wrapping.
      const std::string signature = at >= 5 && list[at - 5] == '\n' ? list.substr(at - 4, 4) : "";
      if (signature.size() == 4 && std::all_of(signature.begin(), signature.end(), [](char letter) {
            return letter >= 'A' && letter <= 'Z';
          }))
        commands.push_back("acpi dump " + signature);
    }
    // Eight commands are fixed, so more than ten means that at least three tables were found. If
    // the list's format changed, the loop above would add none and the tables would silently go
    // uncompared.
    ASSERT_GT(commands.size(), 10u) << list;
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      EXPECT_EQ(Kit(made, command), Kit(source, command));
    }
    EXPECT_EQ(HardwareSweep(made), HardwareSweep(source));
    // The same variables (the SMI lists none, so their order in the store is the capture's).
    const auto lines = [&](const fs::path& board) {
      std::istringstream out(Run("trevlo-board", "vars " + Q(board)).out);
      // A multiset, so a line that appears twice on one board and once on the other still counts
      // as a difference.
      std::multiset<std::string> set;
      for (std::string line; std::getline(out, line);)
        set.insert(line);
      return set;
    };
    EXPECT_EQ(lines(made), lines(source));

    // The packaged tool's run, up to the firmware's flash at the restart.
    const std::string info = Run("trevlo-board", "info " + Q(source)).out;
    const std::size_t modelAt = info.find("\nmodel: ");
    ASSERT_NE(modelAt, std::string::npos) << info;
    // The key "\nmodel: " is 8 characters long. The package is made for this very model, so that
    // the tool's model check accepts it.
    const std::size_t modelStart = modelAt + 8;
    const std::string modelName = info.substr(modelStart, info.find('\n', modelStart) - modelStart);
    const test_support::Bytes stub = test_support::MzStub();
    std::ofstream(dir_ / "stub.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(stub.data()),
               static_cast<std::streamsize>(stub.size()));
    ASSERT_EQ(Run("trevlo-pack", "image --model '" + modelName +
                                     "' --version L9.00 --date 2026/12/01 --min 1.00 -o image.bin")
                  .status,
              0);
    ASSERT_EQ(Run("trevlo-pack",
                  "build --tool stub.exe --image image.bin --base-name TREVLOFL -o pkg.exe")
                  .status,
              0);
    // Comes last in the case, because the run flashes both boards and so changes what the
    // comparisons above read.
    std::string runs[2];
    int i = 0;
    for (const fs::path& board : {source, made}) {
      fs::create_directories(board / "C" / "UTIL");
      fs::copy_file(dir_ / "pkg.exe", board / "C" / "UTIL" / "TOOL.EXE",
                    fs::copy_options::overwrite_existing);
      const ProgramRun run =
          Run("trevlo-board", "run " + Q(board) + " --json -- 'C:\\UTIL\\TOOL.EXE' /C");
      runs[i++] = std::to_string(run.status) + "\n" + run.out + run.err;
    }
    // The source must really flash: two runs that fail alike would also be equal.
    EXPECT_NE(runs[0].find("\"outcome\":\"flashed\""), std::string::npos) << runs[0];
    EXPECT_EQ(runs[1], runs[0]);
  }
}

// A UEFI machine's tables lie outside the legacy area, where only the EFI system table says the
// RSDP is: the source board answers through them, and so does its capture.
TEST_F(CaptureTest, TablesOnlyTheEfiSystemTableNamesAreCapturedWithTheirAddress) {
  // An RSDP (revision 2, off a 16-byte boundary as OVMF's), an RSDT and a FADT, 4 KiB apart.
  std::vector<std::uint8_t> tables(0x3000, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      tables[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  constexpr std::uint32_t kBase = 0x3E00000;
  std::copy_n("RSD PTR ", 8, tables.begin() + 0x14);
  tables[0x14 + 15] = 2;
  put32(0x14 + 16, kBase + 0x1000);
  put32(0x14 + 20, 36);
  unsigned sum = 0;
  for (std::size_t i = 0; i < 20; ++i)
    sum += tables[0x14 + i];
  tables[0x14 + 8] = static_cast<std::uint8_t>(0x100 - sum % 0x100);
  std::copy_n("RSDT", 4, tables.begin() + 0x1000);
  put32(0x1004, 40);
  put32(0x1000 + 36, kBase + 0x2000);
  std::copy_n("FACP", 4, tables.begin() + 0x2000);
  put32(0x2004, 116);
  put32(0x2000 + 48, 0xB2);
  std::ofstream(dir_ / "files" / "uefi-tables.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(tables.data()),
             static_cast<std::streamsize>(tables.size()));
  // The demo board, its generated tables replaced by these.
  std::string toml = ReadText(dir_ / "files" / "demo.toml");
  const std::size_t acpi = toml.find("[acpi]");
  const std::size_t smm = toml.find("[smm]");
  ASSERT_TRUE(acpi != std::string::npos && smm != std::string::npos && acpi < smm);
  toml.replace(acpi, smm - acpi,
               "[acpi]\ngenerate = false\nsmi_command_port = 0xB2\n"
               "efi_rsdp_address = 0x03E00014\n\n[[memory.image]]\naddress = 0x03E00000\n"
               "file = \"uefi-tables.bin\"\n\n");
  std::ofstream(dir_ / "files" / "uefi.toml") << toml << "\n[clock]\ntime = 1767225600\n";
  const fs::path source = MakeSource("uefi.toml", "");
  EXPECT_EQ(Kit(source, "acpi smi-port"), "status 0\n0x00B2\n");
  const fs::path made = CaptureAndMake(source, "uefi");
  EXPECT_NE(ReadText(dir_ / "uefi-out" / "board.toml").find("efi_rsdp_address = 0x03E00014"),
            std::string::npos);
  for (const char* command : {"acpi list", "acpi smi-port", "acpi dump FACP", "identity"})
    EXPECT_EQ(Kit(made, command), Kit(source, command)) << command;
}

TEST_F(CaptureTest, ACaptureChangesNothingOnTheSource) {
  const fs::path source = MakeSource("example.toml", "");
  // A board that has run: its CMOS and variables are state files of its directory.
  ASSERT_EQ(Run("trevlo-kit", "--board " + Q(source) + " cmos write 0x40 0x5A").status, 0);
  ASSERT_EQ(Run("trevlo-kit", "--board " + Q(source) +
                                  " var set PelQvUtility {BBD1FC96-035D-41E6-A79C-7C5F9DAC5108} 7 "
                                  "--hex 0201")
                .status,
            0);
  // Taken after the two writes above. The trace and the output go beside the source folder, not
  // into it, so they do not show up as changes.
  const auto before = Snapshot(source);
  const ProgramRun capture =
      Run("trevlo-kit", "--board " + Q(source) + " --trace " + Q(dir_ / "trace.txt") + " capture " +
                            Q(dir_ / "out"));
  ASSERT_EQ(capture.status, 0) << capture.err;
  EXPECT_EQ(Snapshot(source), before);

  // Writes only to the index and address ports, the A20 gate of the real-mode set-up, the
  // SMI command port for the variable reads, and the program's own low memory buffers.
  const std::set<std::string> allowedPorts = {"0x0CF8", "0x0070", "0x0072", "0x0074",
                                              "0x0060", "0x0064", "0x00B2"};
  std::ifstream trace(dir_ / "trace.txt");
  std::string line;
  bool smi = false, probed = false;
  while (std::getline(trace, line)) {
    std::istringstream fields(line);
    std::string space, direction, width, address, value;
    fields >> space >> direction >> width >> address >> value;
    if (direction != "w")
      continue;
    EXPECT_NE(space, "msr") << line;
    if (space == "io") {
      // Compared as text, in the trace's own spelling. The data ports 0x0CFC and 0x0071 are not in
      // the set, since a write there would change a register.
      EXPECT_TRUE(allowedPorts.contains(address)) << line;
      smi |= address == "0x00B2";
      probed |= address == "0x0072";
    }
    if (space == "mem") {
      const unsigned long at = std::stoul(address, nullptr, 16);
      // From 64 KiB up to 640 KiB: above the interrupt vectors and the BIOS data area, below the
      // video memory.
      EXPECT_TRUE(at >= 0x10000 && at < 0xA0000) << line;
    }
  }
  // An empty trace would pass the loop unchecked. These two show that the capture did raise an SMI
  // and did select a register through port 0x72.
  EXPECT_TRUE(smi && probed);
  // The flash request and the CMOS byte came along.
  const std::string toml = ReadText(dir_ / "out" / "board.toml");
  EXPECT_NE(toml.find("name = \"PelQvUtility\""), std::string::npos) << toml;
  EXPECT_NE(toml.find("hex = \"0201\""), std::string::npos) << toml;
  EXPECT_NE(ReadText(dir_ / "out" / "capture.txt").find("variable PelQvUtility"),
            std::string::npos);
}

TEST_F(CaptureTest, NoCmosLeavesTheCmosAndItsClockOut) {
  const fs::path source = MakeSource("example.toml", "[clock]\ntime = 1767225600\n");
  // A value other than 0, so that the 0x00 read from the new board at the end shows that the byte
  // was not carried over.
  ASSERT_EQ(Run("trevlo-kit", "--board " + Q(source) + " cmos write 0x40 0x5A").status, 0);
  const ProgramRun capture =
      Run("trevlo-kit", "--board " + Q(source) + " --trace " + Q(dir_ / "trace.txt") +
                            " capture --no-cmos " + Q(dir_ / "out"));
  ASSERT_EQ(capture.status, 0) << capture.err;
  const std::string trace = ReadText(dir_ / "trace.txt");
  EXPECT_EQ(trace.find("io w 8 0x0070"), std::string::npos);
  EXPECT_EQ(trace.find("io w 8 0x0072"), std::string::npos);
  const std::string toml = ReadText(dir_ / "out" / "board.toml");
  EXPECT_EQ(toml.find("[cmos]"), std::string::npos);
  // The source's clock is set, yet the capture has no time to write: that comes from the CMOS
  // registers, which were not read.
  EXPECT_EQ(toml.find("[clock]"), std::string::npos);
  EXPECT_NE(ReadText(dir_ / "out" / "capture.txt").find("CMOS: not read (--no-cmos)"),
            std::string::npos);
  const fs::path made = dir_ / "new";
  ASSERT_EQ(
      Run("trevlo-board", "new " + Q(made) + " --from " + Q(dir_ / "out" / "board.toml")).status,
      0);
  EXPECT_EQ(Kit(made, "cmos read 0x40"), "status 0\n0x00\n");
}

TEST_F(CaptureTest, TheOutputFolderIsNewAndWholeOrNotThereAtAll) {
  const fs::path source = MakeSource("demo.toml", "");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directories(dir_ / "empty");
  std::ofstream(dir_ / "file") << "kept";
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "link");
  // An empty folder is refused like any other. "link/" resolves to the folder behind the link, so
  // the path no longer looks like a link; output let through would land in "elsewhere", inside the
  // snapshot.
  for (const char* taken : {"empty", "file", "link", "link/"}) {
    SCOPED_TRACE(taken);
    const auto before = Snapshot(dir_);
    const ProgramRun capture =
        Run("trevlo-kit", "--board " + Q(source) + " capture " + Q(dir_ / taken));
    EXPECT_EQ(capture.status, 1);
    EXPECT_NE(capture.err.find("exists"), std::string::npos) << capture.err;
    EXPECT_EQ(Snapshot(dir_), before);
  }

  // A write that fails part-way (the file size limit) leaves nothing behind.
  const auto before = Snapshot(dir_);
  // A write beyond the limit raises SIGXFSZ, which would kill the program. The trap ignores the
  // signal, and an ignored signal stays ignored across exec, so the write returns an error that
  // the program can report and clean up after.
  const ProgramRun capture =
      Run("/bin/sh", "-c \"trap '' XFSZ; ulimit -f 64; exec " +
                         test_support::BuiltProgram("trevlo-kit").string() + " --board " +
                         Q(source) + " capture " + Q(dir_ / "out") + "\"");
  EXPECT_EQ(capture.status, 1) << capture.out;
  EXPECT_NE(capture.err.find("cannot write"), std::string::npos) << capture.err;
  // Covers all of dir_, so a half-written folder left beside "out" under another name would be
  // found too.
  EXPECT_EQ(Snapshot(dir_), before);
}

// The operating system's variables (efivarfs): each holds the data `data` gives it, and one
// without (a file of its attributes alone) reads with none. The capture never writes one.
class ListedVariables final : public platform::VariableTransport {
 public:
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> data;

  Status Get(std::string_view name, const std::array<std::uint8_t, 16>&, std::uint32_t& attributes,
             std::span<std::uint8_t> buffer, std::uint32_t& size) override {
    const auto found = data.find(name);
    const std::vector<std::uint8_t> bytes =
        found == data.end() ? std::vector<std::uint8_t>() : found->second;
    attributes = 0x7;
    size = static_cast<std::uint32_t>(bytes.size());
    if (bytes.size() > buffer.size())
      return Status::kBufferTooSmall;
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return Status::kSuccess;
  }
  Status Set(std::string_view, const std::array<std::uint8_t, 16>&, std::uint32_t,
             std::span<const std::uint8_t>) override {
    ADD_FAILURE() << "the capture wrote a variable";
    return Status::kWriteProtected;
  }
};

// What no board holds is left out, and said so, so that the folder's board file is one the
// board file loader reads (it refuses a variable without data, a name that is not printable
// ASCII and a name of more than 512 characters).
TEST(CaptureReader, LeavesOutVariablesNoBoardHolds) {
  test_support::TracedBoard source;
  ListedVariables variables;
  const std::string accented = "Caf\xC3\xA9";
  const std::string tooLong(513, 'A');
  variables.data[accented] = {1};
  variables.data[tooLong] = {1};
  test_support::TransportPlatform platform(source.platform(), variables);
  hw::HardwareAccess hardware(platform, hw::HardwareAccess::SetUp::kReadOnly);
  capture::CaptureOptions options;
  const formats::Guid guid = capture::VariableName{}.guid;
  options.knownVariables = {{accented, guid}, {tooLong, guid}};
  const capture::CapturedBoard captured = capture::ReadBoard(hardware, platform, options);

  EXPECT_TRUE(captured.variables.empty());
  const std::string names = "not read; a board holds names of 1 to 512 printable ASCII characters";
  for (const std::string& line :
       {std::string(
            "variable PEL_USER_DEF_VER {EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9}: read with no data, "
            "which no variable holds"),
        "variable \"Caf\\xC3\\xA9\" " + guid.ToString() + ": " + names,
        "variable \"" + tooLong + "\" " + guid.ToString() + ": " + names})
    EXPECT_NE(std::find(captured.leftOut.begin(), captured.leftOut.end(), line),
              captured.leftOut.end())
        << line;
  for (const capture::CaptureFile& file : capture::CaptureFolder(captured, "a test", {})) {
    if (file.name != "board.toml")
      continue;
    std::string error;
    EXPECT_TRUE(board::description::ParseBoardDescription(
        std::string(file.bytes.begin(), file.bytes.end()), error))
        << error;
  }
}

TEST(RtcTimeTest, TheRegistersTimeInEachOfTheirForms) {
  struct Case {
    const char* name;
    std::uint8_t statusB;
    std::array<std::uint8_t, 6> fields;  // seconds, minutes, hours, day, month, year
    // BCD even when the other registers are binary: in the second case 0x20 still means 20, where
    // a binary reading would give 32.
    std::uint8_t century;
    std::optional<std::int64_t> time;
  };
  // In status B 0x02 means 24 hours and 0x04 binary. 1798759859 is 2026-12-31 23:30:59 UTC in
  // three spellings; in the third, hour 0x91 is the PM bit 0x80 with BCD 11, so 11 + 12 = 23. 12
  // AM counts as hour 0, which makes the start of 1970 exactly 0. Month 0x13 is 13, and 0x5A has a
  // digit above 9, so neither gives a time.
  const Case cases[] = {
      {"BCD, 24 hours", 0x02, {0x59, 0x30, 0x23, 0x31, 0x12, 0x26}, 0x20, 1798759859},
      {"binary, 24 hours", 0x06, {59, 30, 23, 31, 12, 26}, 0x20, 1798759859},
      {"BCD, 12 hours, 11 PM", 0x00, {0x59, 0x30, 0x91, 0x31, 0x12, 0x26}, 0x20, 1798759859},
      {"BCD, 12 hours, 12 AM is midnight", 0x00, {0x00, 0x00, 0x12, 0x01, 0x01, 0x70}, 0x19, 0},
      {"no century: a year below 70 is 20xx",
       0x02,
       {0x00, 0x00, 0x00, 0x01, 0x01, 0x00},
       0x00,
       946684800},
      {"a month out of range", 0x02, {0x00, 0x00, 0x00, 0x01, 0x13, 0x26}, 0x20, std::nullopt},
      {"not BCD", 0x02, {0x5A, 0x00, 0x00, 0x01, 0x01, 0x26}, 0x20, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 256> cmos{};
    cmos[0x0B] = c.statusB;
    // Registers 0x01, 0x03 and 0x05 hold the alarm and 0x06 the day of the week, so the time's
    // fields are not consecutive.
    const std::uint8_t at[] = {0x00, 0x02, 0x04, 0x07, 0x08, 0x09};
    for (int i = 0; i < 6; ++i)
      cmos[at[i]] = c.fields[static_cast<std::size_t>(i)];
    cmos[0x32] = c.century;
    EXPECT_EQ(capture::RtcTime(cmos), c.time);
  }
}

}  // namespace
}  // namespace trevlo::toolkit::testing

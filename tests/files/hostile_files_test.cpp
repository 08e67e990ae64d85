// Every input and output file of every program against everything that can stand where the
// file should be: a regular file, nothing, a FIFO, a device, a folder, a link in, a link out,
// a dangling link, a hard link and a 6 GiB sparse file. No run waits on a FIFO, reads a huge
// file, writes through a link or makes a dangling link's target, replaces a device or
// changes another name of a file; each refusal is a failure status with a message.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/hostile_files.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_signer.h"

namespace trevlo::files_test {
namespace {

namespace fs = std::filesystem;
using test_support::HostileKind;
using test_support::Quoted;

constexpr const char* kGuid = "6f0d5e0b-5a43-4f7e-9c1e-2b9e2f9d6a11";

// How a program uses the file.
enum class Use {
  kInput,             // a file the user names: links are followed
  kState,             // a file a board keeps itself: no link followed, nothing there is no error
  kWhole,             // an output written whole, replacing what was there
  kStreaming,         // an output written in place as the run goes
  kDrive,             // a file on the board's drive C: a link is followed only inside the drive
  kNewFolder,         // an output folder that must not exist yet
  kNewOrEmptyFolder,  // an output folder that must not exist yet or be empty
  kTakenName,         // a name a program would make, which it passes over when it is taken
  kBoardFolder,       // a board's folder: nothing but one (with its board.toml) is a board
};

// Files that stay the same for every case: made once.
struct Fixture {
  test_support::TempDir dir;
  fs::path board, image, package, signedPackage, record, source, buffer, profile, key, cert;
  Fixture() {
    const fs::path at = dir.path();
    const auto Must = [&](std::string_view program, const std::string& args) {
      const test_support::ProgramRun run = test_support::RunProgram(program, args, at);
      if (run.status != 0)
        ADD_FAILURE() << program << " " << args << "\n" << run.out << run.err;
    };
    board = at / "board";
    Must("trevlo-board",
         "new " + Quoted(board) + " --from " +
             Quoted(fs::path(TREVLO_SOURCE_DIR) / "examples/boards/profiles-slots.toml"));
    image = at / "image.bin";
    Must("trevlo-pack",
         "image --model 'PROFILE BOARD S2' --version L1.05 --date 2026/12/01 -o " + Quoted(image));
    package = at / "package.exe";
    Must("trevlo-pack", "build --tool " + Quoted(test_support::BuiltProgram("trevlo")) +
                            " --image " + Quoted(image) + " --base-name TREVLO -o " +
                            Quoted(package));
    source = at / "record.c";
    test_support::WriteText(source,
                            "\"$CN1368$\",\n1,\n64,\n\"SRC BOARD\",\n'T',\n3,\n4,\n'0',\n"
                            "0x07E4,\n6,\n7,\n\"ABCDE\",\n{0},\n0x55\n");
    record = at / "record.bin";
    Must("trevlo-kit", "idrec parse " + Quoted(source) + " -o " + Quoted(record));
    buffer = at / "stage.bin";
    Must("trevlo-kit", "stagelog init " + Quoted(buffer));
    profile = at / "profile.rec";
    Must("trevlo-kit", "--board " + Quoted(board) + " profiles export 0 " + Quoted(profile));
    // The board's state files, each made by a command that writes it.
    Must("trevlo-kit", "--board " + Quoted(board) + " var set V " + kGuid + " 7 --hex 01");
    Must("trevlo-kit", "--board " + Quoted(board) + " cmos write 0x40 0x01");
    fs::copy_file(image, board / "firmware.bin");
    fs::copy_file(package, board / "C" / "TREVLO.EXE");
    test_support::WriteText(board / "monotonic_count.bin", std::string(8, '\0'));
    test_support::WriteTestSigner(test_support::MakeTestSigner("Hostile Files Test"), at, "signer");
    key = at / "signer.key.pem";
    cert = at / "signer.cert.pem";
    signedPackage = at / "signed.exe";
    Must("trevlo-pack", "build --tool " + Quoted(test_support::BuiltProgram("trevlo")) +
                            " --image " + Quoted(image) + " --base-name TREVLO --sign " +
                            Quoted(key) + " --cert " + Quoted(cert) + " -o " +
                            Quoted(signedPackage));
  }
};

// Made by the first case that asks and removed when the test program ends, with its folder
// (a few tens of MiB: each case runs as a program of its own).
const Fixture& Files() {
  static const Fixture fixture;
  return fixture;
}

std::string ReadBytes(const fs::path& path) {
  return test_support::ReadText(path);
}

// One file of one program: where it lies in a case's folder (with the board B in it), what
// a good one holds, and the run that uses it.
struct FileOfProgram {
  std::string name;
  Use use;
  std::string file;  // relative to the case's folder
  std::function<std::string()> contents;
  std::string program;
  std::string args;         // "@" stands for the file's path, "B" for the board's
  bool statusTells = true;  // a refused output ends the run with a failure status
  // What the case's folder needs besides the board before the file is planted.
  std::function<void(const fs::path& scene)> prepare = nullptr;
};

// trevlo run from C:\UTIL, so that it copies itself to C:\TREVLO.EXE; `older`: the drive's root
// holds another tool under that name, which the copy moves to a \TRVLnnnn.OLD name.
std::function<void(const fs::path&)> ToolInUtil(bool older) {
  return [older](const fs::path& scene) {
    const fs::path drive = scene / "B" / "C";
    fs::create_directories(drive / "UTIL");
    fs::rename(drive / "TREVLO.EXE", drive / "UTIL" / "TREVLO.EXE");
    if (older)
      test_support::WriteText(drive / "TREVLO.EXE", "an older tool");
  };
}

std::vector<FileOfProgram> Table() {
  const Fixture& f = Files();
  const auto bytes = [](const fs::path& p) { return [p] { return ReadBytes(p); }; };
  const auto text = [](std::string t) { return [t] { return t; }; };
  const std::string board = "--board B ";
  return {
      // trevlo-board
      {"trevlo-board new --from", Use::kInput, "in.toml",
       bytes(fs::path(TREVLO_SOURCE_DIR) / "examples/boards/profiles-slots.toml"), "trevlo-board",
       "new N --from @"},
      {"trevlo-board new DIR", Use::kNewOrEmptyFolder, "N", text(""), "trevlo-board",
       "new @ --from B/board.toml"},
      {"board.toml", Use::kState, "B/board.toml", bytes(f.board / "board.toml"), "trevlo-board",
       "info B"},
      {"cmos.bin", Use::kState, "B/cmos.bin", bytes(f.board / "cmos.bin"), "trevlo-board",
       "info B"},
      {"variables.bin", Use::kState, "B/variables.bin", bytes(f.board / "variables.bin"),
       "trevlo-board", "vars B"},
      {"firmware.bin", Use::kState, "B/firmware.bin", bytes(f.board / "firmware.bin"), "trevlo-kit",
       board + "identity"},
      // The firmware's protected flash state and the count file it replaced: one that cannot
      // be read is the firmware's to refuse a signed flash for, not a failure of the board.
      {"flash_state.bin", Use::kState, "B/flash_state.bin", text(std::string(56, '\0')),
       "trevlo-board", "info B", false},
      // A data file the board file names, which lies in the board's folder (a link leading out
      // of it is refused as the name "../x" is).
      {"a PCI dump board.toml names", Use::kDrive, "B/dump.txt",
       bytes(fs::path(TREVLO_SOURCE_DIR) / "examples/boards/lspci-xxx.txt"), "trevlo-board",
       "info B", true,
       [](const fs::path& scene) {
         std::ofstream(scene / "B" / "board.toml", std::ios::app)
             << "\n[pci]\ndumps = [\"dump.txt\"]\n";
       }},
      {"monotonic_count.bin", Use::kState, "B/monotonic_count.bin",
       bytes(f.board / "monotonic_count.bin"), "trevlo-board", "info B", false},
      {"trevlo-board run --trace", Use::kStreaming, "trace.txt", text("canary"), "trevlo-board",
       "run B --dry-run --trace @ -- 'C:\\TREVLO.EXE' /C"},
      {"trevlo-board run: the tool on drive C", Use::kDrive, "B/C/TREVLO.EXE", bytes(f.package),
       "trevlo-board", "run B --dry-run -- 'C:\\TREVLO.EXE' /C"},
      // trevlo, on the board's drive C: the package file it runs as (above), the copy of itself
      // it puts in the drive's root, the name the file there moves to and the name of the
      // copy's temporary. (On this machine trevlo opens nothing without the hardware opt-in;
      // its --drive-root has a case in tests/host/dos_test.cpp, its drive's file rules are the
      // board's, tests/files/dos_rules_test.cpp.)
      {"trevlo: its copy, C:\\TREVLO.EXE", Use::kWhole, "B/C/TREVLO.EXE", text("canary"),
       "trevlo-board", "run B -- 'C:\\UTIL\\TREVLO.EXE' /C", true, ToolInUtil(false)},
      // The dry run finds what the real run would meet at the copy's place.
      {"trevlo --dry-run: its copy, C:\\TREVLO.EXE", Use::kWhole, "B/C/TREVLO.EXE", text("canary"),
       "trevlo-board", "run B --dry-run -- 'C:\\UTIL\\TREVLO.EXE' /C", true, ToolInUtil(false)},
      {"trevlo: where the file there moves, C:\\TRVL0000.OLD", Use::kTakenName, "B/C/TRVL0000.OLD",
       text("canary"), "trevlo-board", "run B -- 'C:\\UTIL\\TREVLO.EXE' /C", true,
       ToolInUtil(true)},
      {"trevlo: the copy's temporary, C:\\TRVL0000.$$$", Use::kTakenName, "B/C/TRVL0000.$$$",
       text("canary"), "trevlo-board", "run B -- 'C:\\UTIL\\TREVLO.EXE' /C", true,
       ToolInUtil(true)},
      // trevlo-kit (and every program that takes --board)
      {"trevlo-kit --board", Use::kBoardFolder, "D", text("not a board"), "trevlo-kit",
       "--board @ identity"},
      {"trevlo-kit --trace", Use::kStreaming, "trace.txt", text("canary"), "trevlo-kit",
       board + "--trace @ identity"},
      {"idrec parse SOURCE", Use::kInput, "in.c", bytes(f.source), "trevlo-kit", "idrec parse @"},
      {"idrec parse -o", Use::kWhole, "out.bin", text("canary"), "trevlo-kit",
       "idrec parse '" + f.source.string() + "' -o @"},
      {"idrec dump RECORD", Use::kInput, "in.bin", bytes(f.record), "trevlo-kit", "idrec dump @"},
      {"acpi dump -o", Use::kWhole, "out.bin", text("canary"), "trevlo-kit",
       board + "acpi dump FACP -o @"},
      {"var get -o", Use::kWhole, "out.bin", text("canary"), "trevlo-kit",
       board + "var get V " + kGuid + " -o @"},
      {"var set --file", Use::kInput, "in.bin", text("value"), "trevlo-kit",
       board + "var set W " + kGuid + " 7 --file @"},
      {"profiles export", Use::kWhole, "out.rec", text("canary"), "trevlo-kit",
       board + "profiles export 0 @"},
      {"profiles import", Use::kInput, "in.rec", bytes(f.profile), "trevlo-kit",
       board + "profiles import 2 @ --any-version"},
      {"stagelog init", Use::kWhole, "out.bin", text("canary"), "trevlo-kit", "stagelog init @"},
      {"stagelog report BUFFER", Use::kInput, "in.bin", bytes(f.buffer), "trevlo-kit",
       "stagelog report @ report.txt"},
      {"stagelog report REPORT", Use::kWhole, "out.txt", text("canary"), "trevlo-kit",
       "stagelog report '" + f.buffer.string() + "' @"},
      {"stagelog report --html", Use::kWhole, "out.htm", text("canary"), "trevlo-kit",
       "stagelog report '" + f.buffer.string() + "' report.txt --html @"},
      {"hexdump FILE", Use::kInput, "in.bin", text("bytes"), "trevlo-kit", "hexdump @"},
      {"capture OUT", Use::kNewFolder, "out", text(""), "trevlo-kit", board + "capture @"},
      // trevlo-pack
      {"image -o", Use::kWhole, "out.bin", text("canary"), "trevlo-pack",
       "image --model M --version L1.00 --date 2026/12/01 -o @"},
      {"image --record", Use::kInput, "in.c", bytes(f.source), "trevlo-pack",
       "image --record @ -o image.bin"},
      {"build --tool", Use::kInput, "in.exe", bytes(test_support::BuiltProgram("trevlo")),
       "trevlo-pack", "build --tool @ --image '" + f.image.string() + "' --base-name T -o p.exe"},
      {"build --image", Use::kInput, "in.bin", bytes(f.image), "trevlo-pack",
       "build --tool '" + test_support::BuiltProgram("trevlo").string() +
           "' --image @ --base-name T -o p.exe"},
      {"build -o", Use::kWhole, "out.exe", text("canary"), "trevlo-pack",
       "build --tool '" + test_support::BuiltProgram("trevlo").string() + "' --image '" +
           f.image.string() + "' --base-name T -o @"},
      {"build --sign", Use::kInput, "in.pem", bytes(f.key), "trevlo-pack",
       "build --tool '" + test_support::BuiltProgram("trevlo").string() + "' --image '" +
           f.image.string() + "' --base-name T --sign @ --cert '" + f.cert.string() + "' -o p.exe"},
      {"build --cert", Use::kInput, "in.pem", bytes(f.cert), "trevlo-pack",
       "build --tool '" + test_support::BuiltProgram("trevlo").string() + "' --image '" +
           f.image.string() + "' --base-name T --sign '" + f.key.string() + "' --cert @ -o p.exe"},
      {"inspect PACKAGE", Use::kInput, "in.exe", bytes(f.package), "trevlo-pack", "inspect @"},
      {"inspect --verify", Use::kInput, "in.pem", bytes(f.cert), "trevlo-pack",
       "inspect '" + f.signedPackage.string() + "' --verify @"},
      // varnholt, whose files lie on the board's drive C
      {"varnholt --log", Use::kStreaming, "B/C/LOG.TXT", text("canary"), "varnholt",
       "--board B --log LOG.TXT Enter Passing Code=2"},
      {"varnholt --html", Use::kStreaming, "B/C/PAGE.HTM", text("canary"), "varnholt",
       "--board B --html PAGE.HTM Report", false},
      {"varnholt Report", Use::kStreaming, "B/C/Varnholt.log", text("canary"), "varnholt",
       "--board B Report", false},
  };
}

// Whether the run should go ahead with `kind` at the file's place.
bool Accepted(Use use, HostileKind kind) {
  switch (use) {
    case Use::kInput:
      return kind == HostileKind::kRegular || kind == HostileKind::kLinkIn ||
             kind == HostileKind::kLinkOut || kind == HostileKind::kHardLink;
    case Use::kState:
      return kind == HostileKind::kRegular || kind == HostileKind::kMissing ||
             kind == HostileKind::kHardLink;
    case Use::kWhole:
      return kind == HostileKind::kRegular || kind == HostileKind::kMissing ||
             kind == HostileKind::kHardLink || kind == HostileKind::kSparse;
    case Use::kStreaming:
      return kind == HostileKind::kRegular || kind == HostileKind::kMissing ||
             kind == HostileKind::kSparse;
    case Use::kDrive:
      return kind == HostileKind::kRegular || kind == HostileKind::kLinkIn ||
             kind == HostileKind::kHardLink;
    case Use::kNewFolder:
      return kind == HostileKind::kMissing;
    case Use::kNewOrEmptyFolder:
      return kind == HostileKind::kMissing || kind == HostileKind::kFolder;
    case Use::kTakenName:
      return true;
    case Use::kBoardFolder:
      return false;
  }
  return false;
}

std::string Args(const FileOfProgram& file, const fs::path& at) {
  std::string args;
  for (const char c : file.args) {
    if (c == '@')
      args += Quoted(at / file.file);
    else
      args += c;
  }
  return args;
}

TEST(HostileFilesTest, EveryFileOfEveryProgram) {
  for (const FileOfProgram& file : Table()) {
    for (const HostileKind kind : test_support::AllHostileKinds()) {
      // A program missing from the drive is the tool's "Could't get correct path!!", which
      // its own cases show.
      if (file.use == Use::kDrive && kind == HostileKind::kMissing)
        continue;
      SCOPED_TRACE(file.name + ": " + std::string(test_support::HostileKindName(kind)));
      test_support::TempDir scene;
      fs::copy(Files().board, scene.path() / "B", fs::copy_options::recursive);
      if (file.prepare)
        file.prepare(scene.path());
      const fs::path at = scene.path() / file.file;
      fs::create_directories(at.parent_path());
      fs::remove_all(at);
      const std::string good = file.contents();
      const bool output =
          file.use == Use::kWhole || file.use == Use::kStreaming || file.use == Use::kTakenName;
      const test_support::PlantedFile planted =
          Plant(kind, at, output ? "canary" : good, scene.path() / "elsewhere");
      struct stat before {};
      const bool existed = ::lstat(at.c_str(), &before) == 0;

      const test_support::ProgramRun run =
          test_support::RunProgram(file.program, Args(file, scene.path()), scene.path());
      const bool accepted =
          Accepted(file.use, kind) && !(file.name == "board.toml" && kind == HostileKind::kMissing);
      ASSERT_GE(run.status, 0) << "the program did not end by itself";
      const bool succeeded = run.status == 0;
      if (accepted) {
        EXPECT_TRUE(succeeded) << run.out << run.err;
      } else if (file.statusTells) {
        EXPECT_FALSE(succeeded) << run.out << run.err;
        EXPECT_NE(run.err + run.out, "") << "a refusal without a word";
        // A refused output says what stands at its name.
        if (file.use == Use::kWhole || file.use == Use::kStreaming) {
          const std::string said = run.err + run.out;
          EXPECT_TRUE(said.find("link") != std::string::npos ||
                      said.find("regular file") != std::string::npos ||
                      said.find("folder") != std::string::npos ||
                      said.find("other names") != std::string::npos)
              << "a refusal that does not say why: " << said;
        }
      }
      // What stood at the name is what stands there after a refusal, and nothing beyond the
      // name changed.
      struct stat after {};
      const bool exists = ::lstat(at.c_str(), &after) == 0;
      if ((!accepted || file.use == Use::kTakenName) && existed) {
        EXPECT_TRUE(exists);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
      }
      if (file.use == Use::kBoardFolder && kind == HostileKind::kFolder) {
        EXPECT_TRUE(fs::is_empty(at)) << "a folder that is no board was written in";
      }
      if (file.use == Use::kTakenName && kind == HostileKind::kRegular) {
        EXPECT_EQ(ReadBytes(at), "canary") << "a file the program did not make was changed";
      }
      if (kind == HostileKind::kDangling) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(planted.target))) << "the target was made";
      }
      if ((kind == HostileKind::kLinkIn || kind == HostileKind::kLinkOut ||
           kind == HostileKind::kHardLink) &&
          output) {
        EXPECT_EQ(ReadBytes(planted.target), "canary") << "written through another name";
      }
    }
  }
}

}  // namespace
}  // namespace trevlo::files_test

namespace trevlo::files_test {
namespace {

// An instance's own folders obey the board file's rule: a C that is a link to a folder
// outside the board is refused, and nothing is written there.
TEST(HostileFilesTest, AnInstanceWhoseDriveLeadsOutOfTheBoardIsRefused) {
  test_support::TempDir scene;
  fs::copy(Files().board, scene.path() / "B", fs::copy_options::recursive);
  const fs::path outside = scene.path() / "outside";
  fs::rename(scene.path() / "B" / "C", outside);
  fs::create_directories(outside / "UTIL");
  fs::copy_file(Files().package, outside / "UTIL" / "TREVLO.EXE");
  fs::remove(outside / "TREVLO.EXE");
  fs::create_directory_symlink(outside, scene.path() / "B" / "C");
  const test_support::ProgramRun run =
      test_support::RunProgram("trevlo-board", "run B -- 'C:\\UTIL\\TREVLO.EXE' /C", scene.path());
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(fs::exists(outside / "TREVLO.EXE")) << "the run wrote outside the board";
}

}  // namespace
}  // namespace trevlo::files_test

// Dry runs of the tool through trevlo-board, as a user makes them before the real run: every
// check and the copy decision, then what each write would be, with the board's directory
// left byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tool_run_fixture.h"

namespace trevlo::tool::testing {
namespace {

namespace fs = std::filesystem;

class ToolDryRunTest : public ToolRunTest {
 protected:
  // The programs run from a folder of their own, so that their output files do not land in
  // the board's directory.
  ProgramRun Board(const std::string& args) {
    const fs::path work = dir_.parent_path() / (dir_.filename().string() + ".work");
    fs::create_directories(work);
    return RunProgram("trevlo-board", args, work);
  }
  std::string TracePath() const {
    return (dir_.parent_path() / (dir_.filename().string() + ".trace")).string();
  }

  // Every entry under the board's directory: regular files with their bytes, folders and
  // links by name.
  std::map<std::string, Bytes> Snapshot() const {
    std::map<std::string, Bytes> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      const std::string name = fs::relative(entry.path(), dir_).string();
      if (entry.is_symlink())
        entries[name + " ->"] = {};
      else if (entry.is_directory())
        entries[name + "/"] = {};
      else
        entries[name] = ReadFile(entry.path());
    }
    return entries;
  }
};

TEST_F(ToolDryRunTest, ADryRunSaysWhatTheRunWouldWriteAndLeavesTheBoardAsItWas) {
  const Bytes package = ToolPackage("TREVLO", 0x417, "TR-B450 PRO", 1, 5, 40000);
  Put("UTIL/TOOL.EXE", package);
  // A board that has run before: its state files are there to be kept as they are.
  ASSERT_EQ(Board("run " + Quoted(dir_) + " -- 'C:\\UTIL\\TOOL.EXE' /?").status, 1);
  const auto before = Snapshot();

  const ProgramRun dry = Board("run " + Quoted(dir_) + " --json --dry-run --trace " +
                               Quoted(TracePath()) + " -- 'C:\\UTIL\\TOOL.EXE' /ME");
  EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
  EXPECT_NE(dry.err.find("Program is copying file, please wait...\n"
                         "Dry run: would copy C:\\UTIL\\TOOL.EXE (40000 bytes) to \\TREVLO.exe\n"),
            std::string::npos)
      << dry.err;
  EXPECT_NE(dry.err.find("Dry run: would run \"pause\"\n"
                         "Dry run: would warm-restart (warm-boot flag 0x1234 at 0040:0072)\n"),
            std::string::npos)
      << dry.err;
  EXPECT_EQ(dry.err.find("Set Varible"), std::string::npos) << dry.err;
  EXPECT_EQ(dry.err.find("board: warm restart"), std::string::npos) << dry.err;
  EXPECT_EQ(Snapshot(), before);

  // No write beyond the index and address ports: no MSR, no SMI, no warm-boot flag.
  std::ifstream trace(TracePath());
  std::string line;
  while (std::getline(trace, line)) {
    EXPECT_FALSE(line.starts_with("msr w")) << line;
    EXPECT_FALSE(line.starts_with("io w 8 0x00B2")) << line;
    EXPECT_FALSE(line.starts_with("mem w 16 0x00000472")) << line;
  }

  const nlohmann::json summary = Summary(dry);
  EXPECT_EQ(summary["dry_run"], true);
  EXPECT_EQ(summary["exit_status"], 0);
  EXPECT_EQ(summary["restarted"], false);
  EXPECT_EQ(summary["flash"]["outcome"], "none");
  EXPECT_EQ(summary["request"]["path"], "\\TREVLO.EXE");
  const std::string bytes = summary["request"]["data"];
  EXPECT_NE(dry.err.find(" bytes) through the SMI on port 0x00B2: " + bytes + "\n"),
            std::string::npos)
      << dry.err;

  // The real run stores exactly the request the dry run showed.
  const ProgramRun real = Board("run " + Quoted(dir_) + " --json -- 'C:\\UTIL\\TOOL.EXE' /ME");
  EXPECT_EQ(real.status, 0) << real.out << real.err;
  const nlohmann::json stored = Summary(real);
  EXPECT_EQ(stored["request"]["data"], bytes);
  EXPECT_EQ(stored["dry_run"], false);
  EXPECT_EQ(Get("TREVLO.EXE").value_or(Bytes{}), package);
}

TEST_F(ToolDryRunTest, ADryRunThatWouldFailEndsAsTheRealRunDoes) {
  const std::string noAcpi = [] {
    std::string toml = BoardToml({});
    const std::string acpi = "[acpi]\ngenerate = true\nsmi_command_port = 0xB2\n";
    toml.erase(toml.find(acpi), acpi.size());
    return toml;
  }();
  struct Case {
    const char* name;
    std::string toml;
    Bytes package;
    std::vector<std::string> args;
    bool readOnlyTarget = false;  // a read-only file lies where the copy would go
    // What else stands on drive C (its folder given) in the copy's way.
    std::function<void(const fs::path&)> plant = nullptr;
  };
  const auto oldNamesTaken = [](const fs::path& c) {
    WriteFile(c / "TREVLO.EXE", Bytes(100, 0xEE));
    for (int i = 0; i < 100; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "TRVL%04d.OLD", i);
      WriteFile(c / name, Bytes(1, 0));
    }
  };
  const Case cases[] = {
      {"not the maker's board", BoardToml({.makers = false}), ToolPackage(), {}},
      {"no identity record", BoardToml({.identity = false}), ToolPackage(), {}},
      {"usage", BoardToml({}), ToolPackage(), {"/C", "/?"}},
      {"other model", BoardToml({}), ToolPackage("TREVLO", 0x417, "TR-X570 ACE"), {"/C"}},
      {"version too old", BoardToml({.minMajor = 2}), ToolPackage(), {"/C"}},
      {"no SMI command port", noAcpi, ToolPackage(), {"/C"}},
      {"read-only copy target", BoardToml({}), ToolPackage(), {"/C"}, true},
      {"folder at the copy's place",
       BoardToml({}),
       ToolPackage(),
       {"/C"},
       false,
       [](const fs::path& c) { fs::create_directory(c / "TREVLO.EXE"); }},
      {"copy's place linked out of the drive",
       BoardToml({}),
       ToolPackage(),
       {"/C"},
       false,
       [](const fs::path& c) {
         WriteFile(c.parent_path().parent_path() / "outside.exe", Bytes(3, 1));
         fs::create_symlink(c.parent_path().parent_path() / "outside.exe", c / "TREVLO.EXE");
       }},
      {"every .OLD name taken", BoardToml({}), ToolPackage(), {"/C"}, false, oldNamesTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "C");
    std::ofstream(dir_ / "board.toml") << c.toml;
    std::ofstream(dir_ / "board.lock");  // as trevlo-board new makes an instance
    Put("UTIL/TOOL.EXE", c.package);
    if (c.readOnlyTarget) {
      Put("TREVLO.EXE", Bytes(100, 0xEE));
      fs::permissions(dir_ / "C" / "TREVLO.EXE", fs::perms::owner_read | fs::perms::group_read);
    }
    if (c.plant)
      c.plant(dir_ / "C");
    std::string args;
    for (const std::string& a : c.args)
      args += " '" + a + "'";
    const auto before = Snapshot();
    const ProgramRun dry =
        Board("run " + Quoted(dir_) + " --dry-run -- 'C:\\UTIL\\TOOL.EXE'" + args);
    EXPECT_EQ(Snapshot(), before);
    const ProgramRun real = Board("run " + Quoted(dir_) + " -- 'C:\\UTIL\\TOOL.EXE'" + args);
    EXPECT_EQ(real.status, 1) << real.out;
    EXPECT_EQ(dry.status, real.status);
    // The same lines, the failure's included, but for the dry run's own.
    std::istringstream lines(dry.out);
    std::string line, kept;
    while (std::getline(lines, line))
      if (!line.starts_with("Dry run: "))
        kept += line + "\n";
    EXPECT_EQ(kept, real.out);
  }
}

}  // namespace
}  // namespace trevlo::tool::testing

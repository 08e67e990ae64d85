// The whole cycle as a user runs it: trevlo-pack builds a package, trevlo-board runs the tool
// from it on a board whose firmware is older, and the board's firmware flashes at the warm
// restart, or refuses a damaged package and says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "formats/package_trailer.h"
#include "support/packed_package.h"
#include "support/test_signer.h"
#include "tool_run_fixture.h"

namespace trevlo::tool::testing {
namespace {

namespace fs = std::filesystem;

class ToolRunFlashTest : public ToolRunTest {
 protected:
  // A package of the given model and version, as trevlo-pack builds it from a 1 KiB MZ
  // program image.
  Bytes Package(const std::string& model, const std::string& version,
                const std::string& imageOptions = "", const std::string& buildOptions = "") {
    // An empty string means the package was built. This is an EXPECT because ASSERT returns no
    // value and cannot stand in a function that returns Bytes.
    EXPECT_EQ(test_support::PackWithTrevloPack(dir_, model, version, "pkg.exe", imageOptions,
                                               buildOptions),
              "");
    return ReadFile(dir_ / "pkg.exe");
  }

  ProgramRun Board(const std::string& args) { return RunProgram("trevlo-board", args, dir_); }

  // trevlo-kit result --json on the board.
  nlohmann::json LastResult() {
    const ProgramRun run =
        RunProgram("trevlo-kit", "--board " + Quoted(dir_) + " --json result", dir_);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return nlohmann::json::parse(run.out, nullptr, false);
  }

  std::string InfoVersion() {
    const ProgramRun info = Board("info " + Quoted(dir_));
    const auto at = info.out.find("\nversion: ");
    if (at == std::string::npos)
      return "<none>";
    // The key with its newline is 10 characters long. Found at 20, "\nversion: L1.00\n" has its
    // value at 30 and its closing newline at 35, so the length is 35 - 20 - 10 = 5.
    return info.out.substr(at + 10, info.out.find('\n', at + 1) - at - 10);
  }
};

// Recomputes the 32-byte trailer of a package whose bytes were changed.
void FixTrailer(Bytes& package) {
  formats::Sha256 sha;
  // The digest covers everything before the trailer, so the package must be at least as long as
  // the trailer, and other changes must come before this call.
  sha.Update(std::span(package).first(package.size() - formats::kPackageTrailerSize));
  formats::PackageTrailer trailer{};
  ASSERT_TRUE(sha.Finish(trailer));
  std::copy(trailer.begin(), trailer.end(), package.end() - formats::kPackageTrailerSize);
}

TEST_F(ToolRunFlashTest, APackageFlashesTheBoardInOneRun) {
  MakeBoard();  // L1.00, accepting 1.00 and above
  const Bytes package = Package("TR-B450 PRO", "L1.05");
  Put("UTIL/TOOL.EXE", package);
  ASSERT_EQ(InfoVersion(), "L1.00");

  const ProgramRun run =
      Board("run " + Quoted(dir_) + " --json --trace trace.txt -- " + "'C:\\UTIL\\TOOL.EXE' /C");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("Set Varible Successfully !!\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos);  // plain text when not on a terminal
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  const nlohmann::json summary = Summary(run);
  EXPECT_EQ(summary["exit_status"], nullptr);
  EXPECT_EQ(summary["restarted"], true);
  EXPECT_EQ(summary["request"]["request_type"], 2);
  EXPECT_EQ(summary["request"]["option_flags"], 0x0001);
  EXPECT_EQ(summary["request"]["total_size"], 35);
  EXPECT_EQ(summary["request"]["offset"], 1024 + 23);
  EXPECT_EQ(summary["request"]["path"], "\\TREVLOFL.EXE");
  EXPECT_TRUE(summary["request"]["data"].get<std::string>().starts_with("0201002317040000005c00"));
  EXPECT_EQ(summary["flash"]["outcome"], "flashed") << summary.dump();
  EXPECT_EQ(summary["flash"]["version_before"], "L1.00");
  EXPECT_EQ(summary["flash"]["version_after"], "L1.05");

  EXPECT_EQ(InfoVersion(), "L1.05");
  EXPECT_EQ(Get("TREVLOFL.EXE"), package);
  // What the firmware recorded, as the next boot reads it.
  const nlohmann::json result = LastResult();
  EXPECT_EQ(result["outcome"], "flashed") << result.dump();
  EXPECT_EQ(result["status"], "EFI_SUCCESS");
  EXPECT_EQ(result["entry"], "Capsule0000");
  EXPECT_EQ(result["version_before"], "L1.00");
  EXPECT_EQ(result["version_after"], "L1.05");
  EXPECT_EQ(result["reason"], nullptr);
  const Bytes trace = ReadFile(dir_ / "trace.txt");
  EXPECT_NE(std::string(trace.begin(), trace.end()).find("io w 8 0x00B2 0xEF"), std::string::npos);
}

TEST_F(ToolRunFlashTest, TheFirmwareRefusesADamagedPackageAndKeepsItsImage) {
  struct Case {
    const char* name;
    const char* model;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"cut short", "TR-B450 PRO", [](Bytes& p) { p.resize(p.size() - 4096); }},
      {"trailer wrong", "TR-B450 PRO", [](Bytes& p) { p.back() ^= 0x01; }},
      {"no identity record in the image", "TR-B450 PRO",
       [](Bytes& p) {
         const std::string_view signature = "$CN1368$";
         auto at = std::search(p.begin() + 1024, p.end(), signature.begin(), signature.end());
         ASSERT_NE(at, p.end());
         at[7] = '!';
         FixTrailer(p);
       }},
      {"model wrong", "TR-X570 ACE", [](Bytes&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "C");
    MakeBoard();
    Bytes package = Package(c.model, "L1.05");
    c.damage(package);
    Put("UTIL/TOOL.EXE", package);
    // /X: the tool's own image check would refuse the last two itself.
    const ProgramRun run = Board("run " + Quoted(dir_) + " --json -- 'C:\\UTIL\\TOOL.EXE' /C /X");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const nlohmann::json summary = Summary(run);
    EXPECT_EQ(summary["restarted"], true);
    EXPECT_EQ(summary["flash"]["outcome"], "refused") << summary.dump();
    EXPECT_FALSE(summary["flash"]["reason"].get<std::string>().empty());
    EXPECT_EQ(InfoVersion(), "L1.00");
    const nlohmann::json result = LastResult();
    EXPECT_EQ(result["outcome"], "refused") << result.dump();
    EXPECT_EQ(result["status"], "EFI_ABORTED");
    EXPECT_EQ(result["reason"], summary["flash"]["reason"]);
    EXPECT_EQ(result["version_before"], "L1.00");
    EXPECT_EQ(result["version_after"], "L1.00");
  }
}

// Packages the tool itself takes, which the firmware refuses: inspect, which judges by the
// firmware's package rules, calls them unusable for the same reason.
TEST_F(ToolRunFlashTest, WhatTheFirmwareRefusesInspectCallsUnusable) {
  struct Case {
    const char* name;
    std::string imageOptions;
    std::function<void(Bytes&)> change;
    const char* firmwareReason;
    const char* inspectError;
  };
  // 80M is 80 * 1048576 = 83886080 bytes, against a part of 64 * 1048576 = 67108864. Inspect has
  // no board at hand, so its text says "a board's".
  const Case cases[] = {
      {"an image larger than the flash part", "--size 80M", [](Bytes&) {},
       "the image's 83886080 bytes do not fit the board's flash part of 67108864 bytes",
       "error: the image's 83886080 bytes do not fit a board's flash part of 67108864 bytes"},
      {"a capsule without an image", "",
       [](Bytes& p) {
         // HeaderSize = CapsuleImageSize: the whole capsule is header area.
         std::copy_n(p.begin() + 1024 + 23 + 24, 4, p.begin() + 1024 + 23 + 16);
         // The trailer has to match again, or the refusal could be for the trailer and not for the
         // empty capsule.
         FixTrailer(p);
       },
       "the capsule holds no firmware image", "error: the capsule holds no firmware image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "C");
    MakeBoard();
    Bytes package = Package("TR-B450 PRO", "L1.05", c.imageOptions);
    c.change(package);
    // The bytes were changed in memory only; inspect reads pkg.exe from disk, so they have to go
    // back there.
    WriteFile(dir_ / "pkg.exe", package);
    const ProgramRun inspect = RunProgram("trevlo-pack", "inspect pkg.exe", dir_);
    EXPECT_EQ(inspect.status, 1) << inspect.out;
    EXPECT_NE(inspect.out.find(c.inspectError), std::string::npos) << inspect.out;

    Put("TOOL.EXE", package);
    const ProgramRun run = Board("run " + Quoted(dir_) + " --json -- 'C:\\TOOL.EXE' /C /X");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const nlohmann::json summary = Summary(run);
    EXPECT_EQ(summary["flash"]["outcome"], "refused") << summary.dump();
    EXPECT_NE(summary["flash"]["reason"].get<std::string>().find(c.firmwareReason),
              std::string::npos)
        << summary.dump();
    EXPECT_EQ(InfoVersion(), "L1.00");
  }
}

// A maker signs its package; a board whose firmware trusts the maker's certificate flashes it,
// and refuses an unsigned one, saying why in its report and in --json.
TEST_F(ToolRunFlashTest, ABoardThatTrustsTheMakersCertificateFlashesOnlyWhatTheMakerSigned) {
  test_support::WriteTestSigner(test_support::MakeTestSigner("Trevlo Maker"), dir_, "maker");
  MakeBoard();
  std::ofstream(dir_ / "board.toml", std::ios::app)
      << "[flash]\ntrusted_certificate = \"maker.cert.pem\"\n";
  const Bytes package = Package("TR-B450 PRO", "L1.05", "",
                                "--sign maker.key.pem --cert maker.cert.pem --monotonic-count 3");
  const ProgramRun inspect =
      RunProgram("trevlo-pack", "inspect pkg.exe --verify maker.cert.pem", dir_);
  EXPECT_EQ(inspect.status, 0) << inspect.out;
  EXPECT_NE(inspect.out.find("signature:           signed by CN=Trevlo Maker, monotonic count 3, "
                             "holds for CN=Trevlo Maker\n"),
            std::string::npos)
      << inspect.out;

  Put("TOOL.EXE", package);
  const ProgramRun run = Board("run " + Quoted(dir_) + " --json -- 'C:\\TOOL.EXE' /C");
  EXPECT_EQ(Summary(run)["flash"]["outcome"], "flashed") << run.out;
  EXPECT_NE(run.err.find("firmware: authentication: monotonic count 3, claims to be signed by "
                         "CN=Trevlo Maker\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(InfoVersion(), "L1.05");
  EXPECT_NE(Board("info " + Quoted(dir_)).out.find("\nmonotonic count: 3\n"), std::string::npos);

  Put("TOOL.EXE", Package("TR-B450 PRO", "L1.06"));
  const ProgramRun unsigned_ = Board("run " + Quoted(dir_) + " --json -- 'C:\\TOOL.EXE' /C");
  const nlohmann::json summary = Summary(unsigned_);
  EXPECT_EQ(summary["flash"]["outcome"], "refused") << unsigned_.out;
  const std::string reason =
      "the package is not signed: this board flashes only packages signed for its trusted "
      "certificate CN=Trevlo Maker";
  EXPECT_EQ(summary["flash"]["reason"], reason);
  EXPECT_NE(unsigned_.err.find("firmware: refused: " + reason + "; the firmware stays L1.05\n"),
            std::string::npos)
      << unsigned_.out;
  EXPECT_EQ(InfoVersion(), "L1.05");
}

TEST_F(ToolRunFlashTest, ARunThatFailsExitsWithTheToolsStatus) {
  TestBoardSettings spec;
  spec.minMinor = 10;  // accepts x.10 and above only
  MakeBoard(spec);
  Put("UTIL/TOOL.EXE", Package("TR-B450 PRO", "L1.05"));
  const ProgramRun run = Board("run " + Quoted(dir_) + " --json -- 'C:\\UTIL\\TOOL.EXE' /C");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("The version of BIOS does not support this function!!\n"),
            std::string::npos);
  const nlohmann::json summary = Summary(run);
  EXPECT_EQ(summary["exit_status"], 1);
  EXPECT_EQ(summary["restarted"], false);
  EXPECT_EQ(summary["request"], nullptr);
  EXPECT_EQ(summary["flash"]["outcome"], "none");
  EXPECT_EQ(InfoVersion(), "L1.00");
}

}  // namespace
}  // namespace trevlo::tool::testing

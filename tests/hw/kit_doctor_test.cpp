// trevlo-kit doctor on a virtual board, as a user asks it before a run: the board needs
// nothing of this machine.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "kit_run_fixture.h"

namespace {

// A board with generated ACPI tables naming the SMI command port.
class KitDoctorTest : public trevlo::hw::testing::KitRunTest {
 protected:
  KitDoctorTest()
      : KitRunTest("[memory]\nram_mib = 32\n[acpi]\ngenerate = true\nsmi_command_port = 0xB2\n") {}
};

// The text is compared whole, so a change to the wording or order of the report lines has to be
// made here too.
TEST_F(KitDoctorTest, AVirtualBoardIsReadyAndSaysItIsVirtual) {
  const auto text = Kit("board", "doctor");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "board: ok (virtual board " + (dir / "board").string() +
                          ": this machine's kernel, devices and firmware are not needed)\n"
                          "power: ok (a virtual board has no power supply)\n"
                          "flash request: ok (none pending)\n"
                          "a run would be allowed\n");

  const auto json = Kit("board", "doctor --json");
  EXPECT_EQ(json.status, 0) << json.err;
  // Passing false turns off parse exceptions; malformed output yields a discarded value, and the
  // assertion below can then print what the program wrote.
  const nlohmann::json object = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(object.is_discarded()) << json.out;
  EXPECT_EQ(object["ready"], true);
  EXPECT_EQ(object["virtual"], true);
  // Stops the test before the indexing below could go past the end of a shorter array.
  ASSERT_EQ(object["checks"].size(), 3u);
  EXPECT_EQ(object["checks"][0]["check"], "board");
  EXPECT_EQ(object["checks"][0]["status"], "ok");
  EXPECT_EQ(object["checks"][1]["check"], "power");
}

// The variable is stored by one run of the program and found by the next, so the request has to
// persist in the board directory. It yields a note, and the exit status stays 0.
TEST_F(KitDoctorTest, APendingRequestIsNamedAndIsNoObstacle) {
  const auto stored =
      Kit("board", "var set PelQvUtility '{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}' 7 --hex 0102");
  ASSERT_EQ(stored.status, 0) << stored.err;
  const auto text = Kit("board", "doctor");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("flash request: note: a flash request is already pending (PelQvUtility "
                          "{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}): the run replaces it\n"),
            std::string::npos)
      << text.out;
}

TEST_F(KitDoctorTest, ADirectoryThatIsNoBoardFails) {
  const auto text = Kit("missing", "doctor");
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("cannot open board"), std::string::npos) << text.err;
  const auto json = Kit("missing", "doctor --json");
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"error\":"), std::string::npos) << json.out;
}

}  // namespace

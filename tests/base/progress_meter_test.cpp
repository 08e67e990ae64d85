#include "base/progress_meter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace trevlo::base {
namespace {

using namespace std::chrono_literals;

class ProgressMeterTest : public ::testing::Test {
 protected:
  ProgressMeter::Clock clock() {
    return [this] { return std::chrono::steady_clock::time_point(now); };
  }

  std::chrono::milliseconds now{0};
  std::ostringstream out;
};

TEST_F(ProgressMeterTest, AnOperationUnderASecondShowsNothing) {
  ProgressMeter meter(&out, "flashing", 2u << 20, clock());
  now = 999ms;
  meter.Advance(2u << 20);
  meter.Finish();
  EXPECT_EQ(out.str(), "");
}

TEST_F(ProgressMeterTest, ALongOperationRewritesOneLineAndEndsIt) {
  {
    ProgressMeter meter(&out, "flashing", 4u << 20, clock());
    now = 1000ms;
    meter.Advance(1u << 20);
    now = 1050ms;  // too soon to show again
    meter.Advance(1u << 20);
    now = 1100ms;
    meter.Advance(1u << 20);
    now = 1150ms;  // too soon again: not shown until the end
    meter.Advance(512u << 10);
  }  // the end shows the last state once and ends the line
  EXPECT_EQ(out.str(),
            "\rflashing:  25% (1.0 of 4.0 MiB)\x1b[K"
            "\rflashing:  75% (3.0 of 4.0 MiB)\x1b[K"
            "\rflashing:  87% (3.5 of 4.0 MiB)\x1b[K\n");
}

// A line that shows the final state already is only ended, not written again.
TEST_F(ProgressMeterTest, AShownFinalStateIsNotWrittenTwice) {
  {
    ProgressMeter meter(&out, "flashing", 2u << 20, clock());
    now = 1s;
    meter.Advance(2u << 20);
  }
  EXPECT_EQ(out.str(), "\rflashing: 100% (2.0 of 2.0 MiB)\x1b[K\n");
}

TEST_F(ProgressMeterTest, AnUnknownTotalShowsTheBytesDone) {
  ProgressMeter meter(&out, "writing C:\\TREVLO.EXE", 0, clock());
  now = 2s;
  meter.Advance(3u << 19);
  EXPECT_EQ(out.str(), "\rwriting C:\\TREVLO.EXE: 1.5 MiB\x1b[K");
}

TEST_F(ProgressMeterTest, WithoutAnOutputNothingIsShown) {
  ProgressMeter meter(nullptr, "flashing", 1, clock());
  now = 5s;
  meter.Advance(1);
  meter.Finish();  // nothing to write to, and no fault
  EXPECT_EQ(out.str(), "");
}

// Text written while the meter's line is open ends that line first, at the meter's latest
// state, and the end of the operation does not show the same state again; shown again, the
// meter starts a line of its own.
TEST_F(ProgressMeterTest, OtherTextEndsTheMetersLineFirst) {
  {
    ProgressMeter meter(&out, "flashing the image", 4u << 20, clock());
    now = 1000ms;
    meter.Advance(3u << 20);
    now = 1010ms;
    meter.Advance(1u << 20);  // too soon to show: the line still says 75%
    ProgressMeter::EndOpenLine();
    out << "firmware: trailer: SHA-256 matches\n";
    ProgressMeter::EndOpenLine();  // no line open: nothing
  }
  EXPECT_EQ(out.str(),
            "\rflashing the image:  75% (3.0 of 4.0 MiB)\x1b[K"
            "\rflashing the image: 100% (4.0 of 4.0 MiB)\x1b[K\n"
            "firmware: trailer: SHA-256 matches\n");
}

// A backend's copy meter names what the program said it copies, to where, with the total,
// not the temporary name the copy is written under; a file written otherwise is "writing".
TEST_F(ProgressMeterTest, AnAnnouncedCopyIsNamedWithItsTotal) {
  class NullFile final : public platform::DosFile {
   public:
    std::size_t Read(std::span<std::uint8_t>) override { return 0; }
    std::size_t Write(std::span<const std::uint8_t> bytes) override { return bytes.size(); }
    bool Seek(std::int64_t, platform::SeekOrigin) override { return true; }
    std::int64_t Tell() override { return 0; }
    bool Commit() override { return true; }
    bool Close() override { return true; }
  };
  CopyAnnouncement copy(clock());
  copy.Announce("C:\\UTIL\\TREVLO.EXE", "\\TREVLO.exe", 2u << 20);
  std::unique_ptr<platform::DosFile> file =
      copy.Meter(std::make_unique<NullFile>(), &out, "\\TRVL0000.$$$");
  const std::vector<std::uint8_t> chunk(1u << 20);
  now = 1s;
  file->Write(chunk);
  file->Write(chunk);
  file->Close();
  EXPECT_EQ(out.str(),
            "\rcopying C:\\UTIL\\TREVLO.EXE to \\TREVLO.exe:  50% (1.0 of 2.0 MiB)\x1b[K"
            "\rcopying C:\\UTIL\\TREVLO.EXE to \\TREVLO.exe: 100% (2.0 of 2.0 MiB)\x1b[K\n");
  out.str("");
  file = copy.Meter(std::make_unique<NullFile>(), &out, "\\OTHER.TXT");
  now = 3s;
  file->Write(chunk);
  EXPECT_EQ(out.str(), "\rwriting \\OTHER.TXT: 1.0 MiB\x1b[K");
}

}  // namespace
}  // namespace trevlo::base

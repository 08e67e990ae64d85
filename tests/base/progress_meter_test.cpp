#include "base/progress_meter.h"

#include <gtest/gtest.h>

#include <sstream>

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
  }  // the end shows the last state and ends the line
  EXPECT_EQ(out.str(),
            "\rflashing:  25% (1.0 of 4.0 MiB)\x1b[K"
            "\rflashing:  75% (3.0 of 4.0 MiB)\x1b[K"
            "\rflashing:  75% (3.0 of 4.0 MiB)\x1b[K\n");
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

}  // namespace
}  // namespace trevlo::base

#pragma once

#include "base/progress_meter.h"
#include "board/seam/transcript.h"
#include "platform/console.h"

namespace trevlo::board::seam {

// The colour console, captured into the board's transcript with its colours.
class BoardConsole : public platform::Console {
 public:
  explicit BoardConsole(Transcript& transcript) : transcript_(transcript) {}

  void SetTextColour(std::uint8_t colour) override { text_ = colour; }
  void SetBackColour(std::uint8_t colour) override { back_ = colour; }
  std::uint8_t TextColour() const override { return text_; }
  std::uint8_t BackColour() const override { return back_; }
  void Write(std::string_view text) override {
    base::ProgressMeter::EndOpenLine();
    transcript_.Append(Transcript::Channel::kConsole, text_, back_, text);
  }

 private:
  Transcript& transcript_;
  std::uint8_t text_ = 7;  // light grey on black, as after start-up
  std::uint8_t back_ = 0;
};

}  // namespace trevlo::board::seam

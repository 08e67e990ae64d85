#pragma once

#include "board/seam/keyboard_buffer.h"
#include "platform/bios.h"

namespace trevlo::board::seam {

// BIOS services: the keyboard service's push into the keyboard buffer, and the warm
// restart, which the board records; its firmware start-up acts on it once the program
// has ended.
class BoardBios : public platform::Bios {
 public:
  explicit BoardBios(KeyboardBuffer& keys) : keys_(keys) {}

  bool PushKeystroke(std::uint16_t keystroke) override { return keys_.Push(keystroke); }
  void WarmRestart() override { ++restarts_; }

  unsigned restartsRequested() const { return restarts_; }

 private:
  KeyboardBuffer& keys_;
  unsigned restarts_ = 0;
};

}  // namespace trevlo::board::seam

#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace trevlo::board::seam {

// Keystrokes waiting for the program: the BIOS keyboard buffer (15 keystrokes, filled by
// the keyboard service's push) and, behind it, the keys the board's user types (given by
// the caller, unbounded). Keystrokes are scan code high, character low.
class KeyboardBuffer {
 public:
  static constexpr std::size_t kBiosCapacity = 15;

  bool Push(std::uint16_t keystroke);
  void Type(std::string_view keys);
  // The next keystroke, BIOS buffer first; none when both are empty.
  std::optional<std::uint16_t> Take();
  std::size_t pending() const { return bios_.size() + typed_.size(); }

 private:
  std::deque<std::uint16_t> bios_;
  std::deque<std::uint16_t> typed_;
};

}  // namespace trevlo::board::seam

/*
 * Queues keystrokes from two sources, and Take empties the BIOS queue before it turns to the typed
 * keys.
 */
#include "board/seam/keyboard_buffer.h"

namespace trevlo::board::seam {

bool KeyboardBuffer::Push(std::uint16_t keystroke) {
  if (bios_.size() >= kBiosCapacity)
    return false;
  bios_.push_back(keystroke);
  return true;
}

void KeyboardBuffer::Type(std::string_view keys) {
  // Typed keys have scan code 0; the cast keeps characters from 0x80 up from sign-extending into
  // the high byte.
  for (const char c : keys)
    typed_.push_back(static_cast<std::uint8_t>(c));
}

std::optional<std::uint16_t> KeyboardBuffer::Take() {
  std::deque<std::uint16_t>& from = !bios_.empty() ? bios_ : typed_;
  if (from.empty())
    return std::nullopt;
  const std::uint16_t key = from.front();
  from.pop_front();
  return key;
}

}  // namespace trevlo::board::seam

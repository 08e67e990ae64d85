#pragma once

#include <cstdint>
#include <string_view>

namespace trevlo::platform {

// The colour text console, written directly at the cursor and never redirected with
// standard output. Colours are PC text-mode attributes (7 light grey, 14 yellow, 15 white).
// Line ends are written as given ("\n\r"): direct writes translate nothing.
class Console {
 public:
  virtual ~Console() = default;

  virtual void SetTextColour(std::uint8_t colour) = 0;
  virtual void SetBackColour(std::uint8_t colour) = 0;
  virtual std::uint8_t TextColour() const = 0;
  virtual std::uint8_t BackColour() const = 0;
  virtual void Write(std::string_view text) = 0;
};

}  // namespace trevlo::platform

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/pci_address.h"

namespace trevlo::board::description {

// One function's configuration space as an lspci hex dump gives it; bytes the dump does
// not show read 0xFF.
struct DumpedFunction {
  base::Bdf address;
  std::array<std::uint8_t, 4096> config;
  std::size_t firstLine = 0;  // line of the function's heading, for messages
};

// Parses the output of `lspci -x`, `-xxx` or `-xxxx` (also with -v: indented detail lines
// are passed over). Each function starts with a heading line "00:1f.3 Audio device: ..."
// (an optional "0000:" domain prefix) followed by rows "00: 86 80 ..." of up to 16 bytes
// at a row offset that is a multiple of 16 below 0x1000. A pure function of its text: on
// malformed input it returns nullopt with the line number and the fault in `error`.
std::optional<std::vector<DumpedFunction>> ParseLspciDump(std::string_view text,
                                                          std::string& error);

}  // namespace trevlo::board::description

#pragma once

#include <cstdint>
#include <span>

#include "platform/console.h"
#include "platform/dos.h"

namespace trevlo::toolkit::stagelog {

// The console side of the stage check: its usage text, the verdict banners and a hex dump.
// Console texts are direct console writes and carry their own line ends; colours are PC
// text attributes (15 white, 7 light grey, the normal colour).

// The usage text, in white; the colour is light grey again afterwards.
void PrintStageCheckUsage(platform::Console& console);

// A line break on standard output, then the large PASS or FAIL banner on the console in
// `colour`, then light grey and a line break on the console.
void PrintPassBanner(platform::Dos& dos, platform::Console& console, std::uint8_t colour);
void PrintFailBanner(platform::Dos& dos, platform::Console& console, std::uint8_t colour);

// A hex and character dump of `bytes` on standard output: a heading of column numbers, then
// 16 bytes a row behind the row's offset, with the printable characters beside them.
void PrintHexDump(platform::Dos& dos, std::span<const std::uint8_t> bytes);

}  // namespace trevlo::toolkit::stagelog

namespace trevlo::firmware {
class PlatformIdentity;
class VariableService;
}  // namespace trevlo::firmware

namespace trevlo::toolkit::stagelog {

// The header that identifies the board: model, firmware version and date from `identity`,
// and the setup profile layout version read through a ProfileStoreHandle made on
// `variables` for the purpose (0x00 when the board has none). In white; the colour is
// light grey again afterwards.
void PrintStageCheckHeader(platform::Console& console, firmware::VariableService& variables,
                           const firmware::PlatformIdentity& identity);

}  // namespace trevlo::toolkit::stagelog

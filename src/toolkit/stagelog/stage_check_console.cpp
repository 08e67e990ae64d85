/*
 * Prints the stage check's texts through two channels: banners, usage and header go to the console
 * directly, the hex dump to the standard output stream. Banners use both, so the stream is flushed
 * before the console is written. Functions that change the text colour put light grey back before
 * they return. The dump and the header build their lines in a string first and write them whole.
 */
#include "toolkit/stagelog/stage_check_console.h"

#include <ostream>
#include <string>

#include "firmware/platform_identity.h"
#include "firmware/variable_service.h"
#include "toolkit/profiles/profile_store_handle.h"
#include "toolkit/stagelog/text_format.h"

namespace trevlo::toolkit::stagelog {

namespace {

constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kLightGrey = 7;

constexpr const char* kPassBanner[] = {
    " #######      ####      ######     ###### \r\n",
    " ########    ######    ########   ########\r\n",
    " ##    ##   ##    ##   ##     #   ##     #\r\n",
    " ##    ##   ##    ##    ###        ###    \r\n",
    " ########   ########     ####       ####  \r\n",
    " #######    ########       ###        ### \r\n",
    " ##         ##    ##   #     ##   #     ##\r\n",
    " ##         ##    ##   ########   ########\r\n",
    " ##         ##    ##    ######     ###### \r\n",
};

constexpr const char* kFailBanner[] = {
    " ########     ####        ###     ##      \r\n",
    " ########    ######       ###     ##      \r\n",
    " ##         ##    ##      ###     ##      \r\n",
    " ##         ##    ##      ###     ##      \r\n",
    " ########   ########      ###     ##      \r\n",
    " ########   ########      ###     ##      \r\n",
    " ##         ##    ##      ###     ##      \r\n",
    " ##         ##    ##      ###     ########\r\n",
    " ##         ##    ##      ###     ########\r\n",
};

// Taking the lines as a reference to an array of exactly nine makes a banner of any other height
// fail to compile.
void PrintBanner(platform::Dos& dos, platform::Console& console, std::uint8_t colour,
                 const char* const (&lines)[9]) {
  // The flush pushes out buffered stream text first; without it, earlier output could appear after
  // the banner, which bypasses the stream.
  dos.StandardOutput() << "\r\n" << std::flush;
  console.SetTextColour(colour);
  for (const char* line : lines)
    console.Write(line);
  console.SetTextColour(kLightGrey);
  console.Write("\r\n");
}

}  // namespace

void PrintStageCheckUsage(platform::Console& console) {
  console.SetTextColour(kWhite);
  console.Write("Varnholt <action> <target> <option>\n\r");
  console.Write("    action : Enter | Exit | Add | Report\n\r");
  console.Write("    target : Passing | Stage | Patch | Event\n\r");
  console.Write("    option : Code=#\n\r");
  console.Write("# Auto generate report (Varnholt.log)\n\r");
  console.SetTextColour(kLightGrey);
}

void PrintPassBanner(platform::Dos& dos, platform::Console& console, std::uint8_t colour) {
  PrintBanner(dos, console, colour, kPassBanner);
}

void PrintFailBanner(platform::Dos& dos, platform::Console& console, std::uint8_t colour) {
  PrintBanner(dos, console, colour, kFailBanner);
}

void PrintHexDump(platform::Dos& dos, std::span<const std::uint8_t> bytes) {
  // The offset column is as wide as the last offset in hexadecimal: length - 1 taken as a
  // 32-bit value, so an empty dump gets the eight digits of FFFFFFFF.
  const auto last = static_cast<std::uint32_t>(bytes.size() - 1);
  int width = 1;
  // Each turn adds a digit while higher bits remain: 256 bytes end at offset FF and get width 2,
  // 257 end at 100 and get width 3. Stopping at 8 keeps the shift at 28 or less, below the 32 bits
  // of the value.
  while (width < 8 && (last >> (4 * width)) != 0)
    ++width;

  std::ostream& out = dos.StandardOutput();
  // The blanks stand in for the offset digits, and the heading's leading space matches the one
  // after each offset, so column numbers sit above their bytes.
  out << std::string(static_cast<std::size_t>(width), ' ')
      << " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F   0123456789ABCDEF\n";
  std::string text;
  // Empty input makes no rows, so only the heading is printed.
  for (std::size_t row = 0; row < bytes.size(); row += 16) {
    text.clear();
    // The asterisk takes the digit count from width, which must stay an int, and the z modifier
    // matches the std::size_t row.
    AppendFormat(text, "%0*zX ", width, row);
    for (std::size_t i = row; i < row + 16; ++i) {
      // Places past the end are filled with three blanks, as wide as a printed byte, to keep the
      // character column aligned. With 20 bytes, the second row has 4 values and 12 such gaps.
      if (i < bytes.size())
        AppendFormat(text, "%02X ", bytes[i]);
      else
        text += "   ";
    }
    text += "  ";
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i >= bytes.size())
        text += ' ';
      else if (bytes[i] >= 0x20 && bytes[i] <= 0x7E)
        text += static_cast<char>(bytes[i]);
      else
        text += '.';
    }
    text += '\n';
    out << text;
  }
  out << std::flush;
}

void PrintStageCheckHeader(platform::Console& console, firmware::VariableService& variables,
                           const firmware::PlatformIdentity& identity) {
  const profiles::ProfileStoreHandle handle(variables, identity);
  std::string text;
  // The std::string copy gives %s a NUL-terminated text and lives until the call has finished.
  AppendFormat(text, "Model           : %s\n\r", std::string(identity.modelName.View()).c_str());
  AppendFormat(text, "BIOS Version    : %s\n\r", std::string(identity.versionText.View()).c_str());
  AppendFormat(text, "BIOS Date       : %s\n\r", std::string(identity.dateText.View()).c_str());
  AppendFormat(text, "Profile Version : 0x%02X\n\r", handle.ProfileVersion());
  text += "\n\r";
  console.SetTextColour(kWhite);
  // The text is complete, profile version included, before the colour changes, so only this one
  // write happens in white.
  console.Write(text);
  console.SetTextColour(kLightGrey);
}

}  // namespace trevlo::toolkit::stagelog

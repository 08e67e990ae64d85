#pragma once

#include <cstdint>
#include <ios>
#include <ostream>
#include <string>
#include <string_view>

namespace trevlo::toolkit::console {

// Manipulators for standard output while a ConsoleTeeStream has taken it over:
//   out << ConsoleOff << "to the file only" << ConsoleOn;
//   out << ColourText(14, "Warning") << '\n';
// Each acts on the tee stream that is the stream's buffer; on a stream without one they
// change nothing (ColourText still writes its text).

std::ostream& ConsoleOn(std::ostream& out);
std::ostream& ConsoleOff(std::ostream& out);
// LogOn has no effect on the output until a log file is open.
std::ostream& LogOn(std::ostream& out);
std::ostream& LogOff(std::ostream& out);

struct OpenLogManip {
  std::string name;
  std::ios_base::openmode mode;
};
// Opens the tee stream's log file (see ConsoleTeeStream::OpenLog; whether it opened shows
// in IsLogOpen).
OpenLogManip OpenLog(std::string_view name, std::ios_base::openmode mode = std::ios_base::out);
std::ostream& operator<<(std::ostream& out, const OpenLogManip& manip);

struct TextColourManip {
  std::uint8_t colour;
};
TextColourManip TextColour(std::uint8_t colour);
std::ostream& operator<<(std::ostream& out, TextColourManip manip);

struct BackColourManip {
  std::uint8_t colour;
};
BackColourManip BackColour(std::uint8_t colour);
std::ostream& operator<<(std::ostream& out, BackColourManip manip);

// Writes `text` in text colour `colour`, then sets the text colour back to light grey (7).
struct ColourTextManip {
  std::uint8_t colour;
  std::string_view text;
};
ColourTextManip ColourText(std::uint8_t colour, std::string_view text);
std::ostream& operator<<(std::ostream& out, ColourTextManip manip);

}  // namespace trevlo::toolkit::console

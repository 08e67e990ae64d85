/*
 * Lets code holding an ordinary ostream steer the tee stream behind it. The buffer is looked up at
 * each insertion, so the manipulators keep no state and follow a change of buffer. Those with
 * arguments return a small value, and its operator<< does the work.
 */
#include "toolkit/console/console_manipulators.h"

#include "toolkit/console/console_tee_stream.h"

namespace trevlo::toolkit::console {

namespace {

constexpr std::uint8_t kLightGrey = 7;

// Yields null for any other buffer, and for a stream with no buffer at all.
ConsoleTeeStream* TeeOf(std::ostream& out) {
  return dynamic_cast<ConsoleTeeStream*>(out.rdbuf());
}

}  // namespace

std::ostream& ConsoleOn(std::ostream& out) {
  if (ConsoleTeeStream* tee = TeeOf(out))
    tee->SetConsoleOn(true);
  return out;
}

std::ostream& ConsoleOff(std::ostream& out) {
  if (ConsoleTeeStream* tee = TeeOf(out))
    tee->SetConsoleOn(false);
  return out;
}

std::ostream& LogOn(std::ostream& out) {
  if (ConsoleTeeStream* tee = TeeOf(out))
    tee->SetLogOn(true);
  return out;
}

// The log file stays open, so LogOn can resume it.
std::ostream& LogOff(std::ostream& out) {
  if (ConsoleTeeStream* tee = TeeOf(out))
    tee->SetLogOn(false);
  return out;
}

// The name is copied, so the manipulator may outlive the caller's text.
OpenLogManip OpenLog(std::string_view name, std::ios_base::openmode mode) {
  return {std::string(name), mode};
}

// The result of opening is not put into the stream's state.
std::ostream& operator<<(std::ostream& out, const OpenLogManip& manip) {
  if (ConsoleTeeStream* tee = TeeOf(out))
    tee->OpenLog(manip.name, manip.mode);
  return out;
}

TextColourManip TextColour(std::uint8_t colour) {
  return {colour};
}

std::ostream& operator<<(std::ostream& out, TextColourManip manip) {
  if (ConsoleTeeStream* tee = TeeOf(out))
    tee->SetTextColour(manip.colour);
  return out;
}

BackColourManip BackColour(std::uint8_t colour) {
  return {colour};
}

std::ostream& operator<<(std::ostream& out, BackColourManip manip) {
  if (ConsoleTeeStream* tee = TeeOf(out))
    tee->SetBackColour(manip.colour);
  return out;
}

// Holds a view, not a copy: the text must live until the insertion is done.
ColourTextManip ColourText(std::uint8_t colour, std::string_view text) {
  return {colour, text};
}

std::ostream& operator<<(std::ostream& out, ColourTextManip manip) {
  ConsoleTeeStream* tee = TeeOf(out);
  if (tee != nullptr)
    tee->SetTextColour(manip.colour);
  out << manip.text;
  // The colour set before the insertion is not remembered; a caller using another one has to set
  // it again.
  if (tee != nullptr)
    tee->SetTextColour(kLightGrey);
  return out;
}

}  // namespace trevlo::toolkit::console

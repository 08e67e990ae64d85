#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/dyn_string.h"

namespace trevlo::base {

// The command-line arguments that follow the program path, as typed, and the searches the
// tool makes in them. Every comparison ignores ASCII case (upper-case copies of both sides).
// Indexes are 0-based (the first argument after the program path is 0); -1 means none.
//
// Every argument is held, however many there are (up to 32,767).
class OptionList {
 public:
  // argc counts the program path, argv[0]; entries are taken from argv[1] on. A null argv or
  // null entries count as no arguments / empty arguments.
  OptionList(int argc, const char* const* argv);
  // The whole command line, args[0] being the program path.
  explicit OptionList(std::span<const std::string> args);

  // Number of arguments after the program path.
  std::int16_t Count() const { return count; }
  // A copy of argument index as currently held; the empty string outside 0..Count() - 1.
  DynString Entry(std::int16_t index) const;

  // The first entry equal to text.
  std::int16_t IndexOf(const DynString& text) const;
  bool Has(const DynString& text) const;
  // The first entry that begins with text.
  std::int16_t IndexOfPrefix(const DynString& text) const;
  // A copy of that entry, whole and as typed; the empty string if none.
  DynString ValueOfPrefix(const DynString& text) const;
  // The part of that entry behind the prefix; the empty string if none. The held entry is
  // shortened to that same part, so a later prefix search no longer finds it.
  DynString ValueAfterPrefix(const DynString& text);
  // The first entry in which text occurs anywhere.
  std::int16_t IndexContaining(const DynString& text) const;
  // The first entry in which text does not occur.
  std::int16_t IndexNotContaining(const DynString& text) const;

 private:
  enum class Test { kEquals, kBegins, kContains, kLacks };
  std::int16_t FirstIndex(const DynString& text, Test test) const;

  std::int16_t count = 0;
  std::vector<DynString> entries;
};

}  // namespace trevlo::base

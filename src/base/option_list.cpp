/*
 * Copies the arguments behind the program path once, then answers searches by scanning the copies
 * from the front. The searches share one loop that returns the first index to qualify, and the
 * value lookups start from that index. ValueAfterPrefix changes the entry it finds, so the order
 * of calls affects later searches.
 */
#include "base/option_list.h"

#include <string_view>

#include "base/dyn_string_detail.h"

namespace trevlo::base {

// Subtracting in long long keeps even the lowest int from overflowing; a null argv gives count 0
// and is never indexed.
OptionList::OptionList(int argc, const char* const* argv)
    : count(argv ? detail::ClampLength(argc - 1LL) : 0) {
  entries.reserve(static_cast<std::size_t>(count));
  for (std::int16_t i = 0; i < count; ++i) {
    entries.emplace_back(argv[i + 1]);
  }
}

// The size becomes signed before the subtraction, so an empty span yields -1 and not a huge
// wrapped value.
OptionList::OptionList(std::span<const std::string> args)
    : count(detail::ClampLength(static_cast<long long>(args.size()) - 1)) {
  entries.reserve(static_cast<std::size_t>(count));
  for (std::int16_t i = 0; i < count; ++i) {
    entries.emplace_back(std::string_view(args[static_cast<std::size_t>(i) + 1]));
  }
}

DynString OptionList::Entry(std::int16_t index) const {
  return index >= 0 && index < count ? entries[static_cast<std::size_t>(index)] : DynString();
}

std::int16_t OptionList::FirstIndex(const DynString& text, Test test) const {
  const DynString key = text.ToUpper();
  for (std::int16_t i = 0; i < count; ++i) {
    const DynString entry = entries[static_cast<std::size_t>(i)].ToUpper();
    bool qualifies = false;
    switch (test) {
      case Test::kEquals:
        qualifies = entry.Equals(key);
        break;
      case Test::kBegins:
        // Find counts positions from 1 and gives 0 for no match, so 1 means that the entry starts
        // with key.
        qualifies = entry.Find(key) == 1;
        break;
      case Test::kContains:
        qualifies = entry.Find(key) != 0;
        break;
      case Test::kLacks:
        qualifies = entry.Find(key) == 0;
        break;
    }
    if (qualifies) {
      return i;
    }
  }
  return -1;
}

std::int16_t OptionList::IndexOf(const DynString& text) const {
  return FirstIndex(text, Test::kEquals);
}

bool OptionList::Has(const DynString& text) const {
  return IndexOf(text) != -1;
}

std::int16_t OptionList::IndexOfPrefix(const DynString& text) const {
  return FirstIndex(text, Test::kBegins);
}

DynString OptionList::ValueOfPrefix(const DynString& text) const {
  // An index of -1 needs no test here: Entry's range check turns it into the empty string.
  return Entry(IndexOfPrefix(text));
}

DynString OptionList::ValueAfterPrefix(const DynString& text) {
  const std::int16_t index = IndexOfPrefix(text);
  if (index < 0) {
    return DynString();
  }
  return entries[static_cast<std::size_t>(index)].After(text);
}

std::int16_t OptionList::IndexContaining(const DynString& text) const {
  return FirstIndex(text, Test::kContains);
}

std::int16_t OptionList::IndexNotContaining(const DynString& text) const {
  return FirstIndex(text, Test::kLacks);
}

}  // namespace trevlo::base

/*
 * Checks a searchable list of command-line arguments, built from a span of strings or from argc
 * and argv. The first string, the program's name, is dropped, so index 0 is the first real
 * argument. Searches ignore case and give the first match's index or -1; value lookups give an
 * empty text when nothing matches. ValueAfterPrefix also cuts the prefix off the stored entry, so
 * looking for that prefix again fails.
 */
#include "base/option_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trevlo::base {
namespace {

// Puts a program path in front, because the list drops the first string. The list outlives the
// local vector behind the span, so it must not go on referring to it.
OptionList Options(std::vector<std::string> args) {
  std::vector<std::string> line{"C:\\TREVLO.EXE"};
  line.insert(line.end(), args.begin(), args.end());
  return OptionList(std::span<const std::string>(line));
}

TEST(OptionListTest, HasMatchesWholeArgumentsIgnoringCase) {
  struct Case {
    std::vector<std::string> args;
    const char* option;
    int index;
  };
  const Case cases[] = {
      {{"/c"}, "/C", 0},
      {{"/C:"}, "/C", -1},
      {{"/CX"}, "/C", -1},
      {{"-C"}, "/C", -1},
      {{"/x", "/c", "/c"}, "/C", 1},
      {{"/HOLE"}, "/H", -1},
      {{"/all"}, "/ALL", 0},
      {{}, "/C", -1},
  };
  for (const Case& c : cases) {
    const OptionList options = Options(c.args);
    EXPECT_EQ(options.IndexOf(c.option), c.index) << c.option;
    EXPECT_EQ(options.Has(c.option), c.index != -1) << c.option;
  }
}

TEST(OptionListTest, PrefixAndContainmentSearches) {
  const OptionList options = Options({"/x", "/HOLE", "image.rom", "/f:Image.ROM"});
  EXPECT_EQ(options.Count(), 4);
  EXPECT_EQ(options.IndexOfPrefix("/h"), 1);
  EXPECT_EQ(options.ValueOfPrefix("/h").View(), "/HOLE");
  EXPECT_EQ(options.IndexOfPrefix("/Q"), -1);
  EXPECT_TRUE(options.ValueOfPrefix("/Q").IsEmpty());
  // Entry 3 contains the text too, but the lowest index wins.
  EXPECT_EQ(options.IndexContaining("ROM"), 2);
  EXPECT_EQ(options.IndexContaining("zzz"), -1);
  EXPECT_EQ(options.IndexNotContaining("/"), 2);
  EXPECT_EQ(Options({"/a", "/b"}).IndexNotContaining("/"), -1);
}

TEST(OptionListTest, ValueAfterPrefixShortensTheEntry) {
  OptionList options = Options({"/x", "/f:image.rom"});
  EXPECT_EQ(options.ValueAfterPrefix("/F:").View(), "image.rom");
  EXPECT_EQ(options.Entry(1).View(), "image.rom");
  EXPECT_EQ(options.IndexOfPrefix("/F:"), -1);
  EXPECT_TRUE(options.ValueAfterPrefix("/F:").IsEmpty());
  EXPECT_EQ(options.Entry(0).View(), "/x");
}

TEST(OptionListTest, NoArgumentsFindNothing) {
  const char* argv[] = {"TREVLO.EXE"};
  OptionList options(1, argv);
  EXPECT_EQ(options.Count(), 0);
  EXPECT_FALSE(options.Has("/C"));
  EXPECT_EQ(options.IndexOfPrefix(""), -1);
  EXPECT_EQ(options.IndexContaining(""), -1);
  EXPECT_EQ(options.IndexNotContaining("/"), -1);
  EXPECT_TRUE(options.ValueOfPrefix("/").IsEmpty());
  EXPECT_TRUE(options.ValueAfterPrefix("/").IsEmpty());
  EXPECT_TRUE(options.Entry(0).IsEmpty());

  EXPECT_EQ(OptionList(0, argv).Count(), 0);
  // A null argv counts as no arguments, whatever argc says.
  EXPECT_EQ(OptionList(5, nullptr).Count(), 0);
  EXPECT_EQ(OptionList(std::span<const std::string>()).Count(), 0);
}

TEST(OptionListTest, HoldsEveryArgumentAsTyped) {
  std::vector<std::string> args = {"TREVLO.EXE"};
  std::vector<const char*> argv;
  for (int i = 0; i < 20; ++i) {
    args.push_back("/Opt" + std::to_string(i));
  }
  // Pointers are collected only once args is complete, because a growing vector may move its
  // strings and leave earlier c_str() results dangling.
  for (const std::string& arg : args) {
    argv.push_back(arg.c_str());
  }
  const OptionList fromSpan{std::span<const std::string>(args)};
  const OptionList fromArgv(static_cast<int>(argv.size()), argv.data());
  for (const OptionList* options : {&fromSpan, &fromArgv}) {
    EXPECT_EQ(options->Count(), 20);
    EXPECT_EQ(options->IndexOf("/OPT19"), 19);
    EXPECT_EQ(options->IndexOf("/opt16"), 16);
    EXPECT_EQ(options->Entry(19).View(), "/Opt19");
    // Entries 10 to 19 share this prefix, but /Opt1 at index 1 comes first.
    EXPECT_EQ(options->IndexOfPrefix("/OPT1"), 1);
    EXPECT_TRUE(options->Entry(20).IsEmpty());
  }
}

}  // namespace
}  // namespace trevlo::base

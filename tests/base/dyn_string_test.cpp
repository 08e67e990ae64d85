/*
 * Checks the core of DynString, above all the difference between its declared length and the text
 * up to the NUL. Work buffers filled from outside have a declared length larger than their text,
 * and many cases use one to show which of the two an operation goes by. Positions are one-based,
 * and a search result of 0 means not found. The last tests repeat the main operations at the
 * length limit of 32767, where sums of positions and lengths no longer fit in 16 bits.
 */
#include "base/dyn_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace trevlo::base {
namespace {

// Gives the characters operator<< sends, which lets the stream tests compare them as a plain
// string.
std::string Written(const DynString& s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

// A work buffer of the given capacity that a caller filled through Text().
DynString Filled(int capacity, const char* text) {
  DynString s(capacity);
  std::strcpy(s.Text(), text);
  return s;
}

// The declared length comes from the constructor's arguments, not from the text: "AB" with length
// 4 has Length 4 and TextLength 2, and a longer source is cut. A negative capacity counts as 0.
TEST(DynStringTest, ConstructionKeepsTheDeclaredLength) {
  const DynString work(512);
  EXPECT_EQ(work.Length(), 512);
  ASSERT_NE(work.Text(), nullptr);
  EXPECT_STREQ(work.Text(), "");
  EXPECT_TRUE(work.IsEmpty());

  // An empty text without a length allocates nothing, so Text() is null. With an explicit length
  // of 0 there is a buffer holding just the NUL, as checked below.
  const DynString none("");
  EXPECT_EQ(none.Length(), 0);
  EXPECT_EQ(none.Text(), nullptr);
  EXPECT_TRUE(none.IsEmpty());
  const DynString copied(none);
  EXPECT_EQ(copied.Length(), 0);
  EXPECT_EQ(copied.Text(), nullptr);
  EXPECT_EQ(DynString(0).Text(), nullptr);
  EXPECT_EQ(DynString(static_cast<const char*>(nullptr)).Text(), nullptr);

  const DynString cut("ABCDEFGHIJ", 8);
  EXPECT_EQ(cut.Length(), 8);
  EXPECT_STREQ(cut.Text(), "ABCDEFGH");
  const DynString padded("AB", 4);
  EXPECT_EQ(padded.Length(), 4);
  EXPECT_EQ(padded.TextLength(), 2);
  EXPECT_STREQ(padded.Text(), "AB");
  EXPECT_EQ(DynString("", 0).Length(), 0);
  EXPECT_NE(DynString("", 0).Text(), nullptr);

  EXPECT_EQ(DynString('x').Length(), 1);
  EXPECT_EQ(DynString('x').View(), "x");
  EXPECT_EQ(DynString(-5).Length(), 0);
}

// Assigning an empty string leaves the target with a real, empty buffer, whereas copy construction
// from one gives a null Text().
TEST(DynStringTest, AssignmentTakesTheSourcesLengthAndText) {
  DynString target("ABC");
  target = DynString("");
  EXPECT_EQ(target.Length(), 0);
  ASSERT_NE(target.Text(), nullptr);
  EXPECT_STREQ(target.Text(), "");

  const DynString empty;
  DynString copy("XYZ");
  copy = empty;
  EXPECT_EQ(copy.Length(), 0);
  EXPECT_STREQ(copy.Text(), "");

  DynString same("abc");
  const char* buffer = same.Text();
  // A pointer from Text() stays usable across this assignment because both sides declare length 3,
  // though the new text has two characters.
  same = DynString("xy", 3);  // equal declared lengths keep the buffer
  EXPECT_EQ(same.Text(), buffer);
  EXPECT_EQ(same.View(), "xy");
  EXPECT_EQ(same.Length(), 3);

  DynString self("self");
  const DynString& alias = self;
  // Assigning through a reference makes source and target the same object; the text has to survive
  // that.
  self = alias;
  EXPECT_EQ(self.View(), "self");

  DynString moved(std::move(self));
  EXPECT_EQ(moved.View(), "self");
}

// Format declares 512 characters, so its "1.00" differs from a literal "1.00" of length 4 until
// Trim brings the declared length down to the text. An empty string equals one of capacity 0.
TEST(DynStringTest, EqualsNeedsEqualDeclaredLengths) {
  const DynString formatted = DynString::Format("%d.%02d", 1, 0);
  struct Case {
    DynString a, b;
    bool equals, ignoringCase;
  };
  const Case cases[] = {
      {"ABC", "ABC", true, true},
      {"ABC", "abc", false, true},
      {"ABC", "ABD", false, false},
      {"ABC", "AB", false, false},
      {formatted, "1.00", false, false},
      {formatted.Trim(), "1.00", true, true},
      {DynString("AB", 4), DynString("AB", 4), true, true},
      {"", DynString(0), true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Equals(c.b), c.equals) << c.a << " / " << c.b;
    EXPECT_EQ(c.a.Differs(c.b), !c.equals) << c.a << " / " << c.b;
    EXPECT_EQ(c.a.EqualsIgnoreCase(c.b), c.ignoringCase) << c.a << " / " << c.b;
  }
}

// Bytes compare as unsigned, so 0x80 sorts behind "z" even where char is signed. A text that is
// the start of another one is the smaller. Unlike Equals, ordering ignores the declared length, so
// two strings may be neither equal nor in order.
TEST(DynStringTest, OrderComparesWholeTextsByByteValue) {
  struct Case {
    const char *a, *b;
    int order;
  };
  const Case cases[] = {{"ABC", "ABD", -1},  {"AB", "ABC", -1}, {"abc", "ABC", 1},
                        {"same", "same", 0}, {"\x80", "z", 1},  {"", "a", -1}};
  for (const Case& c : cases) {
    const DynString a(c.a), b(c.b);
    EXPECT_EQ(a.Less(b), c.order < 0) << c.a << " " << c.b;
    EXPECT_EQ(a.Greater(b), c.order > 0) << c.a << " " << c.b;
    EXPECT_EQ(a.LessOrEqual(b), c.order <= 0) << c.a << " " << c.b;
    EXPECT_EQ(a.GreaterOrEqual(b), c.order >= 0) << c.a << " " << c.b;
  }
  // The declared length plays no part.
  EXPECT_FALSE(DynString("AB", 5).Less(DynString("AB")));
}

// An empty needle is found at position 1, except in an empty haystack, where the result is 0. The
// spare bytes of a work buffer do not get in the way: "B" is found at 2 in a buffer of 8 holding
// "AB".
TEST(DynStringTest, FindGivesOneBasedPositions) {
  struct Case {
    DynString haystack, needle;
    int found, foundIgnoringCase;
  };
  const Case cases[] = {
      {"C:\\X", ":", 2, 2},
      {"X", ":", 0, 0},
      {"AB", "", 1, 1},
      {"", "", 0, 0},
      {"abcabc", "ca", 3, 3},
      {"abc", "BC", 0, 2},
      {"abc", "abcd", 0, 0},
      {Filled(8, "AB"), "B", 2, 2},
      {Filled(8, "AB"), "AB", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.haystack.Find(c.needle), c.found) << c.haystack << " / " << c.needle;
    EXPECT_EQ(c.haystack.FindIgnoreCase(c.needle), c.foundIgnoringCase)
        << c.haystack << " / " << c.needle;
  }
}

// Positions outside the string and counts of 0 or less change nothing. A count that reaches too
// far is clipped, so deleting 99 from position 2 of "ABC" leaves "A" with length 1.
TEST(DynStringTest, DeleteClipsAndIgnoresPositionsOutside) {
  struct Case {
    const char* text;
    std::int16_t pos, count;
    const char* left;
    int length;
  };
  const Case cases[] = {
      {"C:\\X", 1, 2, "\\X", 2}, {"ABC", 0, 5, "ABC", 3}, {"ABC", 9, 1, "ABC", 3},
      {"ABC", 4, 1, "ABC", 3},   {"ABC", 2, 99, "A", 1},  {"ABC", -1, 1, "ABC", 3},
      {"ABC", 2, -1, "ABC", 3},  {"ABC", 2, 0, "ABC", 3}, {"ABCDE", 2, 2, "ADE", 3},
  };
  for (const Case& c : cases) {
    DynString s(c.text);
    s.Delete(c.pos, c.count);
    EXPECT_STREQ(s.Text(), c.left) << c.text << " " << c.pos << "," << c.count;
    EXPECT_EQ(s.Length(), c.length) << c.text << " " << c.pos << "," << c.count;
  }
  // Behind the end of a work buffer's text there is nothing to move.
  DynString work = Filled(10, "AB");
  // Position 5 lies behind the text but inside the declared length, so the length still drops from
  // 10 to 7.
  work.Delete(5, 3);
  EXPECT_EQ(work.Length(), 7);
  EXPECT_EQ(work.View(), "AB");
}

// After changes the string it is called on: on a match, the string itself keeps just the part
// behind the separator. Without a match it stays as it was, and the caller gets the fallback, or
// an empty string if none was given.
TEST(DynStringTest, AfterDropsThroughTheSeparatorIgnoringCase) {
  DynString path("c:\\x.exe");
  EXPECT_EQ(path.After(":").View(), "\\x.exe");
  EXPECT_EQ(path.View(), "\\x.exe");
  EXPECT_EQ(path.Length(), 6);

  DynString mixed("abxcd");
  EXPECT_EQ(mixed.After("X").View(), "cd");

  DynString plain("TOOL.EXE");
  EXPECT_TRUE(plain.After(":").IsEmpty());
  EXPECT_EQ(plain.After(":", "fallback").View(), "fallback");
  EXPECT_EQ(plain.View(), "TOOL.EXE");

  // The whole separator is dropped, not just its first character.
  DynString twice("a::b");
  EXPECT_EQ(twice.After("::").View(), "b");
}

// The search ignores case, so "v" matches the "V" of "Value". A separator at the very start gives
// an empty result, the same as one that is not there.
TEST(DynStringTest, BeforeKeepsTheStringItself) {
  const DynString s("Key=Value");
  EXPECT_EQ(s.Before("=").View(), "Key");
  EXPECT_EQ(s.Before("v").View(), "Key=");
  EXPECT_TRUE(s.Before("#").IsEmpty());
  EXPECT_TRUE(s.Before("K").IsEmpty());
  EXPECT_EQ(s.View(), "Key=Value");
}

// Line ends are not trimmed, so "\na\r" comes back unchanged from all three operations.
TEST(DynStringTest, TrimmingCountsSpacesAndTabsOnly) {
  struct Case {
    const char* text;
    const char *left, *right, *both;
  };
  const Case cases[] = {
      {"  a b \t", "a b \t", "  a b", "a b"}, {"   ", "", "", ""}, {"\t\t", "", "", ""},
      {"\na\r", "\na\r", "\na\r", "\na\r"},   {"", "", "", ""},
  };
  for (const Case& c : cases) {
    const DynString s(c.text);
    EXPECT_EQ(s.TrimLeft().View(), c.left) << '"' << c.text << '"';
    EXPECT_EQ(s.TrimRight().View(), c.right) << '"' << c.text << '"';
    EXPECT_EQ(s.Trim().View(), c.both) << '"' << c.text << '"';
    EXPECT_EQ(s.Trim().Length(), static_cast<int>(std::strlen(c.both)));
  }
  // TrimLeft keeps a declared length based on the source's; Trim gives the real one.
  const DynString work = Filled(10, "  ab");
  // Two blanks are taken off the declared 10, leaving 8, although the remaining text has two
  // characters. Code that needs the real length has to use Trim.
  EXPECT_EQ(work.TrimLeft().Length(), 8);
  EXPECT_EQ(work.TrimLeft().View(), "ab");
  EXPECT_EQ(work.Trim().Length(), 2);
  EXPECT_EQ(DynString("  ab  ").TrimLeft().Length(), 4);
}

// Bytes from 0x80 up pass through unchanged in both directions. The declared length is kept, spare
// room included, and a string without a buffer stays without one.
TEST(DynStringTest, CaseChangesAsciiLettersOnly) {
  const DynString s("az AZ 09 !~ \x80\xE4\xFF");
  const DynString upper = s.ToUpper();
  const DynString lower = s.ToLower();
  EXPECT_EQ(upper.View(), "AZ AZ 09 !~ \x80\xE4\xFF");
  EXPECT_EQ(lower.View(), "az az 09 !~ \x80\xE4\xFF");
  EXPECT_EQ(upper.Length(), s.Length());
  EXPECT_EQ(Filled(8, "ab").ToUpper().Length(), 8);
  EXPECT_EQ(DynString().ToUpper().Text(), nullptr);
}

TEST(DynStringTest, ConcatenationAndAppendJoinTexts) {
  const DynString empty = DynString() + DynString("");
  EXPECT_EQ(empty.Length(), 0);
  EXPECT_TRUE(empty.IsEmpty());

  const DynString joined = DynString("ab") + DynString("cd");
  EXPECT_EQ(joined.View(), "abcd");
  EXPECT_EQ(joined.Length(), 4);
  // Declared lengths add up; texts join at their NULs.
  const DynString work = Filled(6, "ab") + DynString("cd");
  // The declared lengths 6 and 2 give 8, while the text is four characters long.
  EXPECT_EQ(work.View(), "abcd");
  EXPECT_EQ(work.Length(), 8);

  DynString s("ab");
  // Append changes the string itself as well as returning the joined text.
  const DynString result = s.Append("cd");
  EXPECT_EQ(s.View(), "abcd");
  EXPECT_EQ(s.Length(), 4);
  EXPECT_EQ(result.View(), "abcd");
  DynString none;
  none.Append("");
  EXPECT_TRUE(none.IsEmpty());
}

TEST(DynStringTest, CharAtReachesOnlyPositionsInsideTheString) {
  DynString s("abc");
  EXPECT_EQ(s.CharAt(1), 'a');
  EXPECT_EQ(s.CharAt(3), 'c');
  s.CharAt(2) = 'X';
  EXPECT_EQ(s.View(), "aXc");
  const std::int16_t outside[] = {0, 4, -1, 32767, -32768};
  for (const std::int16_t pos : outside) {
    EXPECT_EQ(s.CharAt(pos), '\0') << pos;
    // A write to a position outside is accepted but lost: the next read there still gives NUL, and
    // the text stays "aXc".
    s.CharAt(pos) = '!';
    EXPECT_EQ(std::as_const(s).CharAt(pos), '\0') << pos;
  }
  EXPECT_EQ(s.View(), "aXc");
  // Even position 1 is outside when there is no buffer, and writing to it does not create one.
  DynString none;
  none.CharAt(1) = 'x';
  EXPECT_EQ(none.Text(), nullptr);
}

TEST(DynStringTest, SubstringAndResize) {
  const DynString s("ABCDEF");
  EXPECT_EQ(s.Substring(2, 3).View(), "BCD");
  EXPECT_EQ(s.Substring(2, 3).Length(), 3);
  // The requested count becomes the declared length even if the text ends sooner: ten characters
  // from position 5 give "EF" with Length 10. A start outside the string, or a count of 0 or less,
  // gives length 0.
  const DynString past = s.Substring(5, 10);
  EXPECT_EQ(past.View(), "EF");
  EXPECT_EQ(past.Length(), 10);
  for (const auto& [start, count] :
       {std::pair<std::int16_t, std::int16_t>{0, 2}, {7, 1}, {-3, 2}, {2, 0}, {2, -4}}) {
    const DynString none = s.Substring(start, count);
    EXPECT_EQ(none.Length(), 0) << start << "," << count;
    EXPECT_TRUE(none.IsEmpty()) << start << "," << count;
  }
  // Position 5 lies in the unused part of the buffer, so the piece has no text.
  EXPECT_EQ(Filled(8, "AB").Substring(5, 2).View(), "");

  DynString r("ABCDEF");
  r.Resize(3);
  EXPECT_EQ(r.Length(), 3);
  EXPECT_EQ(r.View(), "ABC");
  // Growing again does not bring back the characters that the cut to 3 removed.
  r.Resize(6);
  EXPECT_EQ(r.Length(), 6);
  EXPECT_EQ(r.View(), "ABC");
  // Resizing to 0 leaves a null Text(), so a pointer taken earlier must not be used afterwards.
  r.Resize(0);
  EXPECT_EQ(r.Length(), 0);
  EXPECT_EQ(r.Text(), nullptr);
  r.Resize(-2);
  EXPECT_EQ(r.Length(), 0);
}

TEST(DynStringTest, StreamWriteStopsAtTheTextOrTheDeclaredLength) {
  EXPECT_EQ(Written(Filled(8, "AB")), "AB");
  EXPECT_EQ(Written(DynString("ABCDEFGHIJ", 8)), "ABCDEFGH");
  EXPECT_EQ(Written(DynString()), "");
  // A caller that filled all Length() + 1 bytes, terminator included, still gets only
  // Length() characters written.
  DynString full(3);
  // Four bytes are exactly Length() + 1, so no NUL is left in the buffer. The searches and the
  // text length must therefore stop at the declared length; a needle of four X is not found.
  std::memset(full.Text(), 'X', 4);
  EXPECT_EQ(Written(full), "XXX");
  EXPECT_EQ(full.TextLength(), 3);
  EXPECT_EQ(full.Find("XXXX"), 0);
}

TEST(DynStringTest, StreamReadFillsTheExistingBufferUpToALine) {
  std::istringstream in("hello world\nnext");
  DynString line(8);
  in >> line;
  // One byte of the declared 8 is kept for the NUL, so seven characters are read: "hello w".
  EXPECT_EQ(line.View(), "hello w");
  EXPECT_EQ(line.Length(), 8);

  std::istringstream shortLine("ab\ncd");
  DynString buffer(16);
  shortLine >> buffer;
  EXPECT_EQ(buffer.View(), "ab");
  // The line end stays in the stream, so a caller reading line by line has to take it out first.
  EXPECT_EQ(shortLine.peek(), '\n');

  std::istringstream any("text");
  DynString none;
  // Without a buffer there is nowhere to store a character, so the read sets the stream's fail
  // state and allocates nothing.
  any >> none;
  EXPECT_TRUE(any.fail());
  EXPECT_EQ(none.Text(), nullptr);
}

// The declared length is 512 whatever was written, here four characters. Trim gives a string whose
// length matches the text.
TEST(DynStringTest, FormatDeclaresItsWorkBufferLength) {
  const DynString s = DynString::Format("%s-%d", "v", 10);
  EXPECT_EQ(s.View(), "v-10");
  EXPECT_EQ(s.Length(), 512);
  EXPECT_EQ(s.Trim().Length(), 4);
}

TEST(DynStringTest, FormatCutsOutputLongerThanItsWorkBuffer) {
  // Exactly 512 characters still fit, since the NUL is not part of the declared length.
  const std::string exact(512, 'e');
  const DynString fits = DynString::Format("%s", exact.c_str());
  EXPECT_EQ(fits.View(), exact);

  const std::string longer(2000, 'x');
  // The full output would be 4001 characters, so the cut falls inside the first argument and the
  // "|" is not reached.
  const DynString cut = DynString::Format("%s|%s", longer.c_str(), longer.c_str());
  EXPECT_EQ(cut.Length(), 512);
  EXPECT_EQ(cut.TextLength(), 512);
  EXPECT_EQ(cut.View(), longer.substr(0, 512));
}

// Strings at the signed 16-bit length limit.
class LongTextTest : public ::testing::Test {
 protected:
  // 32766 characters and a final "Z" make exactly 32767. The "Z" shows at once whether the last
  // position was kept.
  const std::string big = std::string(32766, 'a') + "Z";
  // Declared after big because members are initialised in declaration order, and this one reads
  // it.
  const DynString full = DynString(std::string_view(big));
};

TEST_F(LongTextTest, TextsAreCutAt32767Characters) {
  EXPECT_EQ(full.Length(), 32767);
  EXPECT_EQ(full.Find("Z"), 32767);
  EXPECT_EQ(full.CharAt(32767), 'Z');

  const DynString over(std::string(40000, 'b').c_str());
  EXPECT_EQ(over.Length(), 32767);
  EXPECT_EQ(over.TextLength(), 32767);
  // An explicit length above the limit is cut as well, as is a bare capacity.
  EXPECT_EQ(DynString(over.Text(), 40000).Length(), 32767);
  EXPECT_EQ(DynString(100000).Length(), 32767);
}

TEST_F(LongTextTest, JoiningCutsAtTheLimit) {
  const DynString half(std::string(20000, 'c').c_str());
  // Twice 20000 is 40000, which is cut to 32767 instead of wrapping to a negative 16-bit length.
  const DynString joined = half + half;
  EXPECT_EQ(joined.Length(), 32767);
  EXPECT_EQ(joined.TextLength(), 32767);

  DynString grown = full;
  // There is no room left, so the appended text is dropped and the existing one stays whole.
  grown.Append("more");
  EXPECT_EQ(grown.Length(), 32767);
  EXPECT_EQ(grown.View(), big);
  EXPECT_EQ((full + full).View(), big);
}

TEST_F(LongTextTest, EditsAndSplitsWorkAtTheLimit) {
  DynString s = full;
  // "z" matches the final "Z" because case is ignored, and nothing follows it.
  EXPECT_EQ(s.After("z").Length(), 0);
  DynString t = full;
  // Position plus count is 32772, beyond a signed 16-bit value; the count is clipped to the one
  // character that is left.
  t.Delete(32767, 5);
  EXPECT_EQ(t.Length(), 32766);
  EXPECT_EQ(t.Find("Z"), 0);
  // From position 32760 to 32767 there are eight characters, seven "a" and the "Z".
  EXPECT_EQ(full.Substring(32760, 100).View(), "aaaaaaaZ");
  EXPECT_EQ(full.Trim().Length(), 32767);
  EXPECT_EQ(full.ToUpper().CharAt(1), 'A');
  EXPECT_EQ(full.Before("Z").Length(), 32766);
  // Hex digits filling a whole string leave no room for the "0x" in front of them.
  EXPECT_TRUE(DynString(std::string(32767, 'F').c_str()).HexDigits().IsEmpty());
}

}  // namespace
}  // namespace trevlo::base

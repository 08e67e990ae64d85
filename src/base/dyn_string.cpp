/*
 * Implements a string that carries a declared length beside its NUL-terminated text, which may be
 * shorter. Reads go through View, TextLength or the bounds-checked ByteAt and CharAt, so they end
 * at the first NUL or at the declared length. Operations that build a new string fill a zeroed
 * buffer one byte longer than the declared length, which keeps the text terminated. Positions are
 * 1-based for callers and 0 means not found. Append, Delete, Resize and After change the object
 * itself, while the trims, case changes and Substring return new strings.
 */
#include "base/dyn_string.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <utility>

#include "base/dyn_string_detail.h"
#include "platform/console.h"

namespace trevlo::base {

using detail::ClampLength;
using detail::IsBlank;
using detail::Take;

namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// strncmp over two strings' declared regions: a byte at or beyond a declared length reads
// as NUL, so the comparison stops there at the latest.
template <typename Fold>
int CompareN(const DynString& a, const DynString& b, int n, Fold fold) {
  for (int i = 0; i < n; ++i) {
    // The unsigned casts make bytes from 0x80 up sort above ASCII whether or not plain char is
    // signed.
    const auto ca = static_cast<unsigned char>(fold(a.CharAt(static_cast<std::int16_t>(i + 1))));
    const auto cb = static_cast<unsigned char>(fold(b.CharAt(static_cast<std::int16_t>(i + 1))));
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
    if (ca == 0) {
      return 0;
    }
  }
  return 0;
}

char Same(char c) {
  return c;
}

// A copy of s with every byte of its declared region passed through fold.
template <typename Fold>
DynString Mapped(const DynString& s, Fold fold) {
  DynString result(s.Length());
  for (int i = 1; i <= s.Length(); ++i) {
    const auto pos = static_cast<std::int16_t>(i);
    result.CharAt(pos) = fold(s.CharAt(pos));
  }
  return result;
}

// The texts of a and b one behind the other, declared length the sum (cut to kMaxLength).
DynString Joined(const DynString& a, const DynString& b) {
  DynString result(ClampLength(static_cast<long>(a.Length()) + b.Length()));
  const std::string_view first = a.View();
  // View drops unused space after a's text, so b follows it directly: "AB" declared 10 plus "CD"
  // declared 2 gives "ABCD" with declared length 12. When the sum was cut, b's text is shortened
  // to the room left.
  const std::string_view second =
      b.View().substr(0, static_cast<std::size_t>(result.Length()) - first.size());
  if (result.Text() != nullptr) {
    std::memcpy(result.Text(), first.data(), first.size());
    std::memcpy(result.Text() + first.size(), second.data(), second.size());
  }
  return result;
}

}  // namespace

// A zero length allocates nothing, so a null text is a normal state that the other methods test
// for.
DynString::DynString(int capacity) : length(ClampLength(capacity)) {
  if (length > 0) {
    text = new char[static_cast<std::size_t>(length) + 1]();
  }
}

DynString::DynString(const char* source)
    : DynString(source ? std::string_view(source) : std::string_view()) {}

// Cuts at the first NUL, so the declared length equals the text length here: the five bytes
// "ab\0cd" give length 2.
DynString::DynString(std::string_view source)
    : DynString(ClampLength(static_cast<long>(source.substr(0, source.find('\0')).size()))) {
  if (text != nullptr) {
    std::memcpy(text, source.data(), static_cast<std::size_t>(length));
  }
}

// Unlike the capacity constructor, this one allocates even for length 0. The declared length stays
// n when the data ends earlier: "AB" with n 5 keeps length 5.
DynString::DynString(const char* data, int n) : length(ClampLength(n)) {
  text = new char[static_cast<std::size_t>(length) + 1]();
  if (data != nullptr) {
    std::memcpy(text, data, strnlen(data, static_cast<std::size_t>(length)));
  }
}

DynString::DynString(char c) : DynString(1) {
  text[0] = c;
}

DynString::DynString(const DynString& other) : DynString(static_cast<int>(other.length)) {
  if (text != nullptr) {
    const std::string_view source = other.View();
    std::memcpy(text, source.data(), source.size());
  }
}

// Both fields are taken together, leaving the source null with length 0, which its destructor and
// later calls can handle.
DynString::DynString(DynString&& other) noexcept
    : text(std::exchange(other.text, nullptr)), length(std::exchange(other.length, 0)) {}

DynString::~DynString() {
  Release();
}

DynString& DynString::operator=(const DynString& other) {
  if (this == &other) {
    return *this;
  }
  if (length != other.length) {
    // Release sets the length to 0 before the allocation, so if new throws the object is still a
    // consistent empty string.
    Release();
    text = new char[static_cast<std::size_t>(other.length) + 1]();
    length = other.length;
  }
  if (text != nullptr) {
    // The source's text never exceeds its declared length, which is now ours.
    const std::string_view source = other.View();
    std::memcpy(text, source.data(), source.size());
    // A reused buffer may hold a longer old text, which would show through behind the new one
    // without this NUL.
    text[source.size()] = '\0';
  }
  return *this;
}

void DynString::Release() {
  delete[] text;
  text = nullptr;
  length = 0;
}

char DynString::ByteAt(int i) const {
  return (i >= 0 && i < length) ? text[i] : '\0';
}

std::string_view DynString::View() const {
  // The empty literal gives callers a non-null pointer to hand to memcpy or a stream even when
  // there is no buffer.
  return text ? std::string_view(text, static_cast<std::size_t>(TextLength()))
              : std::string_view("");
}

std::int16_t DynString::TextLength() const {
  return text ? static_cast<std::int16_t>(strnlen(text, static_cast<std::size_t>(length))) : 0;
}

bool DynString::IsEmpty() const {
  return length == 0 || text == nullptr || text[0] == '\0';
}

char& DynString::CharAt(std::int16_t pos) {
  if (pos < 1 || pos > length) {
    // The slot is reset on each such call, so a write outside the string is lost and a later read
    // there still gives NUL.
    outside = '\0';
    return outside;
  }
  return text[pos - 1];
}

char DynString::CharAt(std::int16_t pos) const {
  return ByteAt(pos - 1);
}

bool DynString::Equals(const DynString& other) const {
  // Declared lengths must match as well as the texts: "AB" declared 2 and "AB" declared 5 are not
  // equal.
  return length == other.length && CompareN(*this, other, length, Same) == 0;
}

bool DynString::EqualsIgnoreCase(const DynString& other) const {
  return length == other.length && CompareN(*this, other, length, Upper) == 0;
}

bool DynString::Differs(const DynString& other) const {
  return !Equals(other);
}

bool DynString::Less(const DynString& other) const {
  // The ordering methods compare texts only, so two strings can be unequal by Equals while neither
  // is less than the other.
  return View() < other.View();
}
bool DynString::Greater(const DynString& other) const {
  return View() > other.View();
}
bool DynString::LessOrEqual(const DynString& other) const {
  return View() <= other.View();
}
bool DynString::GreaterOrEqual(const DynString& other) const {
  return View() >= other.View();
}

std::int16_t DynString::Find(const DynString& needle) const {
  // At each position the needle is compared strncmp-style over its declared length: the
  // comparison ends at the first difference or at a NUL both have in the same place.
  for (int i = 0; i < length; ++i) {
    bool match = true;
    for (int j = 0; j < needle.length; ++j) {
      const char h = ByteAt(i + j);
      // A needle declared longer than its text matches only where the text searched ends too: "AB"
      // declared 4 is found at 2 in "XAB" but not in "ABX". A needle of length 0 matches at 1 in
      // any string of nonzero length.
      if (h != needle.ByteAt(j)) {
        match = false;
        break;
      }
      if (h == '\0') {
        break;
      }
    }
    if (match) {
      return static_cast<std::int16_t>(i + 1);
    }
  }
  return 0;
}

std::int16_t DynString::FindIgnoreCase(const DynString& needle) const {
  // Upper-casing keeps lengths and positions, so the result is valid for the original string.
  return ToUpper().Find(needle.ToUpper());
}

DynString& DynString::Delete(std::int16_t pos, std::int16_t count) {
  if (pos < 1 || pos > length || count < 0) {
    return *this;
  }
  const int start = pos - 1;
  // Compared this way round, a large count is cut to what is left without adding it to start.
  const int removed = count < length - start ? count : length - start;
  // Move the text behind the removed part (up to its end) down to pos.
  const int used = TextLength();
  if (start < used) {
    const int from = start + removed;
    // For "ABCDEF", Delete(2, 3) has start 1 and from 4, so the two bytes "EF" move to index 1,
    // the NUL goes to index 3 and the length becomes 3. A range reaching past the text keeps
    // nothing.
    const int kept = from < used ? used - from : 0;
    std::memmove(text + start, text + from, static_cast<std::size_t>(kept));
    text[start + kept] = '\0';
  }
  length = static_cast<std::int16_t>(length - removed);
  return *this;
}

void DynString::Resize(std::int16_t n) {
  if (n <= 0) {
    Release();
    return;
  }
  DynString resized(static_cast<int>(n));
  const int kept = n < length ? n : length;
  if (kept > 0) {
    std::memcpy(resized.text, text, static_cast<std::size_t>(kept));
  }
  // After the swap the temporary owns the old buffer and frees it on return.
  std::swap(text, resized.text);
  std::swap(length, resized.length);
}

DynString DynString::Append(const DynString& other) {
  // The joined text is complete before this object changes, so a string can be appended to itself.
  DynString joined = Joined(*this, other);
  std::swap(text, joined.text);
  std::swap(length, joined.length);
  return *this;
}

DynString DynString::Substring(std::int16_t start, std::int16_t count) const {
  if (start < 1 || start > length || count <= 0) {
    return DynString();
  }
  // The data-block constructor stops at the NUL that ends the text, so it reads no further
  // than this buffer even when count reaches past the end.
  const std::string_view tail = View().substr(std::min<std::size_t>(
      static_cast<std::size_t>(start - 1), static_cast<std::size_t>(TextLength())));
  // The declared length is count even when less text remains: Substring(4, 5) of "ABCDE" gives
  // "DE" with declared length 5.
  DynString result(static_cast<int>(count));
  std::memcpy(result.text, tail.data(), std::min(tail.size(), static_cast<std::size_t>(count)));
  return result;
}

DynString DynString::ToUpper() const {
  return Mapped(*this, Upper);
}
DynString DynString::ToLower() const {
  return Mapped(*this, Lower);
}

DynString DynString::TrimLeft() const {
  int skipped = 0;
  // The declared length bounds the loop and is 0 whenever text is null, so a null buffer is never
  // read.
  while (skipped < length && IsBlank(text[skipped])) {
    ++skipped;
  }
  return Take(text ? text + skipped : nullptr, length - skipped);
}

DynString DynString::TrimRight() const {
  std::string_view kept = View();
  while (!kept.empty() && IsBlank(kept.back())) {
    kept.remove_suffix(1);
  }
  return Take(kept.data(), static_cast<int>(kept.size()));
}

DynString DynString::Trim() const {
  return TrimLeft().TrimRight();
}

DynString DynString::After(const DynString& separator, const DynString& fallback) {
  const std::int16_t found = ToUpper().Find(separator.ToUpper());
  if (found == 0) {
    return fallback;
  }
  // Removes everything through the separator, by its declared length: "KEY=VAL" with "key=" is
  // found at 1, deletes 4 bytes and leaves "VAL". The object itself is cut and a copy returned;
  // when nothing is found it stays unchanged.
  Delete(1, ClampLength(found + separator.length - 1));
  return *this;
}

DynString DynString::After(const DynString& separator) {
  return After(separator, DynString());
}

void DynString::WriteColored(platform::Console& console, std::uint8_t attribute) const {
  if (text == nullptr) {
    return;
  }
  // A PC text attribute: colour in the low nibble, background in bits 4-6.
  console.SetTextColour(static_cast<std::uint8_t>(attribute & 0x0F));
  // Bit 7 is masked off: 0x9E sets text colour 14 and background 1.
  console.SetBackColour(static_cast<std::uint8_t>((attribute >> 4) & 0x07));
  console.Write(View());
}

DynString operator+(const DynString& a, const DynString& b) {
  return Joined(a, b);
}

std::ostream& operator<<(std::ostream& out, const DynString& s) {
  const std::string_view view = s.View();
  return out.write(view.data(), static_cast<std::streamsize>(view.size()));
}

std::istream& operator>>(std::istream& in, DynString& s) {
  if (s.Text() == nullptr || s.Length() < 1) {
    in.setstate(std::ios::failbit);
    return in;
  }
  // get stores at most Length() - 1 characters plus a NUL, so a declared length of 10 takes 9. It
  // stops before a newline and leaves it in the stream for the caller to consume.
  return in.get(s.Text(), s.Length());
}

}  // namespace trevlo::base

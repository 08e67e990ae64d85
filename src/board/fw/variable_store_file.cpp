#include "board/fw/variable_store_file.h"

#include <algorithm>

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "formats/little_endian.h"

namespace trevlo::board::fw {
namespace {

constexpr std::string_view kMagic = "TRVLVARS";
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::size_t kHeaderSize = 16;
// The fixed part of an entry is the GUID and three 32-bit numbers: 16 + 3 * 4 = 28. The decoder's
// offsets 16, 20 and 24 depend on this layout.
constexpr std::size_t kEntryHeaderSize = 28;

void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  formats::StoreLe32(out, at, value);
}

}  // namespace

std::vector<std::uint8_t> EncodeVariableState(const VariableStore& store) {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  Append32(out, kFormatVersion);
  // How many variables are written is known only after the volatile ones have been skipped, so a
  // zero holds the place until the loop is done. An offset is kept, not a pointer, because the
  // vector may reallocate as it grows.
  const std::size_t countAt = out.size();
  Append32(out, 0);
  std::uint32_t count = 0;
  for (const StoredVariable& v : store.variables()) {
    if ((v.attributes & kVariableNonVolatile) == 0)
      continue;
    ++count;
    out.insert(out.end(), v.guid.bytes.begin(), v.guid.bytes.end());
    Append32(out, v.attributes);
    Append32(out, static_cast<std::uint32_t>(v.name.size()));
    Append32(out, static_cast<std::uint32_t>(v.data.size()));
    for (const char16_t unit : v.name) {
      out.push_back(static_cast<std::uint8_t>(unit));
      out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    out.insert(out.end(), v.data.begin(), v.data.end());
  }
  formats::StoreLe32(out, countAt, count);
  return out;
}

std::optional<std::vector<StoredVariable>> DecodeVariableState(std::span<const std::uint8_t> bytes,
                                                               std::string& error) {
  // The size test comes first because the comparison and the loads at offsets 8 and 12 read the
  // header without further checks.
  if (bytes.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
    error = "is not a variable store (no \"TRVLVARS\" header)";
    return std::nullopt;
  }
  if (formats::LoadLe32(bytes, 8) != kFormatVersion) {
    error = "holds a variable store of an unknown format version";
    return std::nullopt;
  }
  const std::uint32_t count = formats::LoadLe32(bytes, 12);
  std::vector<StoredVariable> variables;
  std::size_t at = kHeaderSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string which = "variable " + std::to_string(i + 1) + " of " + std::to_string(count);
    // Here `at` is never beyond the end, since each step forward was checked first, so the
    // unsigned subtraction cannot wrap.
    if (bytes.size() - at < kEntryHeaderSize) {
      error = "ends inside " + which;
      return std::nullopt;
    }
    StoredVariable v;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 16, v.guid.bytes.begin());
    v.attributes = formats::LoadLe32(bytes, at + 16);
    // Widened to 64 bits so that the length sum below cannot overflow. In 32 bits, 0x80000000 name
    // units would double to 0 and pass the check.
    const std::uint64_t units = formats::LoadLe32(bytes, at + 20);
    const std::uint64_t size = formats::LoadLe32(bytes, at + 24);
    at += kEntryHeaderSize;
    if (bytes.size() - at < 2 * units + size) {
      error = "ends inside " + which;
      return std::nullopt;
    }
    // The encoder skips volatile variables, so an entry without the non-volatile bit did not come
    // from it.
    if (units == 0 || size == 0 || !VariableAttributesProblem(v.attributes).empty() ||
        (v.attributes & kVariableNonVolatile) == 0) {
      error = "holds a malformed " + which;
      return std::nullopt;
    }
    for (std::uint64_t u = 0; u < units; ++u, at += 2)
      v.name.push_back(static_cast<char16_t>(formats::LoadLe16(bytes, at)));
    v.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    // Identity is GUID and name together; the same name under another GUID is a different
    // variable.
    for (const StoredVariable& other : variables) {
      if (other.guid == v.guid && other.name == v.name) {
        error = "holds " + which + " twice";
        return std::nullopt;
      }
    }
    variables.push_back(std::move(v));
  }
  if (at != bytes.size()) {
    error = "holds bytes behind its last variable";
    return std::nullopt;
  }
  return variables;
}

std::uint64_t MaxVariableStateSize(std::uint32_t capacity) {
  const std::uint64_t most = capacity / 4;
  return kHeaderSize + capacity + most * (kEntryHeaderSize - 2);
}

std::optional<std::vector<StoredVariable>> ReadVariableState(const std::filesystem::path& dir,
                                                             std::uint32_t capacity,
                                                             std::string& error) {
  error.clear();
  const std::filesystem::path path = dir / kVariableStateFile;
  std::vector<std::uint8_t> bytes;
  const base::BoundedRead read =
      base::ReadBoundedFile(path, MaxVariableStateSize(capacity), bytes, base::LinkRule::kRefuse);
  if (read.status == base::ReadStatus::kMissing)
    return std::nullopt;
  if (read.status == base::ReadStatus::kTooLarge) {
    error = path.string() + ": holds " + std::to_string(read.size) +
            " bytes, more than a store of " + std::to_string(capacity) + " bytes can fill";
    return std::nullopt;
  }
  if (!read.ok()) {
    error = read.error;
    return std::nullopt;
  }
  auto variables = DecodeVariableState(bytes, error);
  if (!variables)
    error = path.string() + ": " + error;
  return variables;
}

bool WriteVariableState(const std::filesystem::path& dir, const VariableStore& store,
                        std::string& error, base::FolderFlush& folder) {
  return base::WriteFileAtomically(dir / kVariableStateFile, EncodeVariableState(store), error,
                                   folder);
}

}  // namespace trevlo::board::fw

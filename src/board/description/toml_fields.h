#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trevlo::board::description {

// A fault in a board description: its message names the key and, where known, the line.
class DescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Typed access to the keys of one TOML table. Every key asked for counts as known;
// CheckNoOthers() then rejects whatever else the table holds. Faults throw
// DescriptionError naming the full key ("memory.ram_mib").
class TomlFields {
 public:
  TomlFields(const toml::table& table, std::string path);

  // The full name of a key of this table.
  std::string Name(std::string_view key) const;

  std::optional<std::uint64_t> Unsigned(std::string_view key, std::uint64_t max);
  // An unsigned value that may also be written as a string ("0xFFFFFFFFFFFFFFFF") for
  // values past the range of TOML integers.
  std::optional<std::uint64_t> Unsigned64(std::string_view key);
  std::optional<std::string> String(std::string_view key);
  std::optional<bool> Bool(std::string_view key);
  const toml::table* Table(std::string_view key);
  // An array of tables ([[key]]); empty when the key is absent.
  std::vector<const toml::table*> TableArray(std::string_view key);
  const toml::array* Array(std::string_view key);
  const toml::node* Node(std::string_view key);

  void CheckNoOthers() const;

  [[noreturn]] void Fail(std::string_view key, std::string_view message) const;

 private:
  const toml::table& table_;
  std::string path_;
  std::set<std::string, std::less<>> known_;
};

// "line 3: " for a node with a known source position, else "".
std::string LinePrefix(const toml::node& node);

// Bytes of a TOML array of integers 0..255.
std::vector<std::uint8_t> ByteValues(const toml::array& array, const std::string& name);

}  // namespace trevlo::board::description

/*
 * Reads typed values out of one TOML table and reports faults with their line and full key. Each
 * getter looks its key up through Node, which also records it as known; an absent key gives an
 * empty result, while one of the wrong type or range throws. CheckNoOthers then rejects every key
 * that no getter asked for, so it must be called after the last read.
 */
#include "board/description/toml_fields.h"

#include <cstdio>

#include "base/number_text.h"

namespace trevlo::board::description {

std::string LinePrefix(const toml::node& node) {
  const auto& begin = node.source().begin;
  // toml++ counts lines from 1; 0 means the node has no source position, so no line is named.
  if (begin.line == 0)
    return {};
  return "line " + std::to_string(begin.line) + ": ";
}

TomlFields::TomlFields(const toml::table& table, std::string path)
    : table_(table), path_(std::move(path)) {}

// The key as messages show it, with its table in front: path "flash" and key "size" give
// "flash.size".
std::string TomlFields::Name(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

// Always throws, and the getters depend on that: they use the pointer they have just tested
// without a second check. The lookup bypasses Node, so reporting a key does not mark it as known.
void TomlFields::Fail(std::string_view key, std::string_view message) const {
  const toml::node* node = table_.get(key);
  // An absent key has no line of its own, so the table's line stands in.
  const std::string prefix = node != nullptr ? LinePrefix(*node) : LinePrefix(table_);
  throw DescriptionError(prefix + Name(key) + " " + std::string(message));
}

const toml::node* TomlFields::Node(std::string_view key) {
  // Recorded even when the key is absent, so known_ holds what the reader understands and not what
  // the table contains.
  known_.emplace(key);
  return table_.get(key);
}

std::optional<std::uint64_t> TomlFields::Unsigned(std::string_view key, std::uint64_t max) {
  const toml::node* node = Node(key);
  if (node == nullptr)
    return std::nullopt;
  const auto* value = node->as_integer();
  // The sign is tested before the cast, which would turn -1 into the largest 64-bit value and let
  // it pass a max of UINT64_MAX.
  if (value == nullptr || value->get() < 0 || static_cast<std::uint64_t>(value->get()) > max) {
    char range[64];
    std::snprintf(range, sizeof range, "must be an integer from 0 to 0x%llX",
                  static_cast<unsigned long long>(max));
    Fail(key, range);
  }
  return static_cast<std::uint64_t>(value->get());
}

// TOML integers are signed 64-bit, so a value above 0x7FFFFFFFFFFFFFFF can be given only as a
// string. A negative integer or an unreadable string ends at the Fail below.
std::optional<std::uint64_t> TomlFields::Unsigned64(std::string_view key) {
  const toml::node* node = Node(key);
  if (node == nullptr)
    return std::nullopt;
  if (const auto* value = node->as_integer(); value != nullptr && value->get() >= 0) {
    return static_cast<std::uint64_t>(value->get());
  }
  if (const auto* text = node->as_string()) {
    // A '_' among the digits is skipped, as TOML writes integers: "0xFFFF_FFFF".
    if (const std::optional<std::uint64_t> value = base::ParseNumber(text->get(), UINT64_MAX, "_"))
      return value;
  }
  Fail(key, "must be an unsigned 64-bit integer (or a string such as \"0xFFFFFFFFFFFFFFFF\")");
}

std::optional<std::string> TomlFields::String(std::string_view key) {
  const toml::node* node = Node(key);
  if (node == nullptr)
    return std::nullopt;
  const auto* value = node->as_string();
  if (value == nullptr)
    Fail(key, "must be a string");
  return value->get();
}

std::optional<bool> TomlFields::Bool(std::string_view key) {
  const toml::node* node = Node(key);
  if (node == nullptr)
    return std::nullopt;
  const auto* value = node->as_boolean();
  if (value == nullptr)
    Fail(key, "must be true or false");
  return value->get();
}

const toml::table* TomlFields::Table(std::string_view key) {
  const toml::node* node = Node(key);
  if (node == nullptr)
    return nullptr;
  const auto* table = node->as_table();
  if (table == nullptr)
    Fail(key, "must be a table");
  return table;
}

// An absent key and an empty array both give an empty vector. The pointers are borrowed from the
// parsed nodes and must not outlive them.
std::vector<const toml::table*> TomlFields::TableArray(std::string_view key) {
  std::vector<const toml::table*> tables;
  const toml::node* node = Node(key);
  if (node == nullptr)
    return tables;
  const auto* array = node->as_array();
  if (array == nullptr)
    Fail(key, "must be an array of tables ([[" + Name(key) + "]])");
  for (const toml::node& item : *array) {
    const auto* table = item.as_table();
    if (table == nullptr)
      Fail(key, "must be an array of tables ([[" + Name(key) + "]])");
    tables.push_back(table);
  }
  return tables;
}

const toml::array* TomlFields::Array(std::string_view key) {
  const toml::node* node = Node(key);
  if (node == nullptr)
    return nullptr;
  const auto* array = node->as_array();
  if (array == nullptr)
    Fail(key, "must be an array");
  return array;
}

// Looks at this table's own keys alone; a nested table needs a TomlFields and a check of its own.
void TomlFields::CheckNoOthers() const {
  for (const auto& [key, node] : table_) {
    if (known_.find(key.str()) == known_.end()) {
      throw DescriptionError(LinePrefix(node) + "unknown key '" + Name(key.str()) + "'");
    }
  }
}

std::vector<std::uint8_t> ByteValues(const toml::array& array, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(array.size());
  for (const toml::node& item : array) {
    const auto* value = item.as_integer();
    if (value == nullptr || value->get() < 0 || value->get() > 0xFF) {
      // The line named is that of the offending item, which helps when an array runs over many
      // lines.
      throw DescriptionError(LinePrefix(item) + name + " must hold integers from 0 to 0xFF");
    }
    bytes.push_back(static_cast<std::uint8_t>(value->get()));
  }
  return bytes;
}

}  // namespace trevlo::board::description
